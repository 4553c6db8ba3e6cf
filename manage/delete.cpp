// Deleting questions: the sysop's loop over every question, and a caller's over
// his own. Deleting marks the record; packing reclaims it later.
#include <cstdint>
#include <memory>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "manage/manage.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

constexpr const char* kHeader = "                              Delete A Question\n\r";

constexpr SchemeText kConfirm{
    "\n\r\n`bright green`Are you sure you want to delete the question:\n\r   `green`%s\n\r",
    "\n\r\n`bright black`Are you sure you want to delete the question`white`:\n\r   `bright`%s\n\r"};
constexpr SchemeText kConfirmPrompt{
    "`bright green`[Y]es or [N]o? `green`",
    "`white`[`bright black`Y`white`]`bright black`es or `white`[`bright black`N`white`]`bright black`o`white`? "};

constexpr char kNoAccess[] = "\n\n\rUnable to access the question file.\n\n\r";
constexpr char kNotWritten[] = "\n\rUnable to write question to file.\n\r";

// The record written is the copy read before the confirmation: what another node
// changed on it meanwhile is lost, which does not matter for a deleted question.
void DeleteLoop(uint16_t filter, const char* echo) {
  uint16_t page = 0;
  for (;;) {
    int number = ChooseQuestion(filter, kHeader, &page);
    if (number < 0) return;
    QuestionRecord question;
    if (!ReadQuestion(number, &question)) return;
    Say(kConfirm, KitWithoutControlBytes(question.Text).c_str());
    Say(kConfirmPrompt);
    if (KitGetAnswer("YN") != 'Y') continue;
    KitPrintf("%s", echo);
    question.Flags |= kDeleted;
    std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
    if (!file) return Tell(kNoAccess);
    bool written = WriteQuestionAt(*file, number, question);
    file.reset();
    if (!written) return Tell(kNotWritten);
  }
}

void DeleteOwnQuestions() { DeleteLoop(kFilterOwn, "Yes\n\r"); }

}  // namespace

void DeleteQuestions() {
  if (IsSysop())
    DeleteLoop(kFilterVoted | kFilterUnvoted, "Y\n\r");
  else if (votingSettings.AllowDelete)
    DeleteOwnQuestions();
}
