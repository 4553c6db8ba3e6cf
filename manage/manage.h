// Question management: posting, editing and deleting questions.
#pragma once

void AddQuestion();
void EditQuestions();    // the sysop only
void DeleteQuestions();  // any question for the sysop, a caller's own where allowed
