#include "manage/manage.h"

// The management dialogues come with their own issue; until then the menu's A, D
// and E entries come straight back to the menu.
void AddQuestion() {}

void EditQuestions() {}

void DeleteQuestions() {}
