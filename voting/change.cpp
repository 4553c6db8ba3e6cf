// Changing answers: a voted question is shown with the caller's answers; the
// tallies move by the difference between the new set and the one held on arrival.
#include <cctype>
#include <memory>
#include <utility>

#include "common/answer_input.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"
#include "voting/question_screen.h"
#include "voting/voting.h"

namespace {

using voting::EntryAction;

constexpr const char* kPickHeader = "                                Change A Vote\n\r";

constexpr SchemeText kQuestionText{"`bright red`%s\n\r\n\r", "`bright`%s\n\r\n\r"};
constexpr SchemeText kMultipleNote{
    "`bright`\n\rThis question allows multiple answers, Toggle your answers and press [D]one",
    "`bright black`\n\rThis question allows multiple answers`white`, `bright black`Toggle your answers and press "
    "`white`[`bright black`D`white`]`bright black`one"};
constexpr SchemeText kPromptStart{"`bright`\n\rEnter answer number", "`bright black`\n\rEnter answer number"};
constexpr SchemeText kAddOffer{", [A]dd your own response",
                               "`white`, [`bright black`A`white`]`bright black`dd your own response"};
constexpr SchemeText kUnanswerOffer{", [M]ark as unanswered",
                                    "`white`, [`bright black`M`white`]`bright black`ark as unanswered"};
constexpr SchemeText kQuitOffer{", [Q]uit: `green`",
                                "`white`, [`bright black`Q`white`]`bright black`uit`white`: `bright`"};
constexpr SchemeText kConfirmWithdrawal{
    "`bright green`Clear your answer to this question and set it as unanswered? [Y] or [N] `green`",
    "`bright black`Clear your answer to this question and set it as unanswered`white`? "
    "[`bright black`Y`white`] `bright black`or `white`[`bright black`N`white`] `bright`"};
constexpr SchemeText kAddRuler{"`green`[------------------------------]\n\r ", "[------------------------------]\n\r "};

enum class Visit { kNext, kLeave };

// An empty second line still gives a line of four blanks here.
void ShowQuestion(const QuestionRecord& question, AnswerSet working) {
  SceneBreak();
  Say(kQuestionText, KitWithoutControlBytes(question.Text).c_str());
  voting::ShowAnswers(question, working, true);
}

// Moves the tallies of a copy read afresh by the difference between the set held on
// arrival and the new one. A count already at 0 is left there rather than wrapped
// to 65535: it can only be 0 while the caller's answer still counts in it when the
// record was edited or reset meanwhile, and a wrapped count would dwarf every other.
bool RecordChange(int number, AnswerSet earlier, AnswerSet working, bool withdrawn) {
  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return false;
  if (withdrawn && fresh.VoterCount > 0) --fresh.VoterCount;
  for (int j = 0; j < kOneLineAnswerLimit; ++j) {
    bool now = working & (1u << j), before = earlier & (1u << j);
    if (now && !before) ++fresh.Votes[j];
    if (!now && before && fresh.Votes[j] > 0) --fresh.Votes[j];
  }
  if (!WriteQuestion(fresh, std::move(file), number)) return false;
  sessionState.User.Answers[number] = working;
  SaveUserRecord();
  if (!withdrawn) ShowResults(fresh, 0);
  ++sessionState.VotesThisSession;
  return true;
}

// As in voting, toggles stay in `working` until the change is recorded, and only
// an added answer's mark reaches the caller's set at once.
Visit ChangeQuestion(int number, QuestionRecord* question) {
  const AnswerSet earlier = sessionState.User.Answers[number];
  AnswerSet working = earlier;
  for (;;) {
    ShowQuestion(*question, working);
    if (question->AnswerCount <= 0) return RecordChange(number, earlier, working, false) ? Visit::kNext : Visit::kLeave;
    bool multiple = (question->Flags & kMultipleAnswerQuestion) != 0;
    if (multiple) Say(kMultipleNote);

    bool addOffered = voting::AddOffered(*question, working);
    Say(kPromptStart);
    if (addOffered) Say(kAddOffer);
    if (votingSettings.AllowUnvote) Say(kUnanswerOffer);
    Say(kQuitOffer);

    // Q is always accepted here; there is no skip, so S is an invalid response.
    const voting::EntryRules rules{
        .quit = true, .skip = false, .unanswer = votingSettings.AllowUnvote != 0, .addRuler = kAddRuler};
    voting::Entry entry = voting::ReadAnswerEntry(number, question, &working, addOffered, rules);
    switch (entry.action) {
      case EntryAction::kQuit:
        return Visit::kLeave;
      case EntryAction::kSkip:
        continue;  // not accepted here
      case EntryAction::kUnanswer:
        Say(kConfirmWithdrawal);
        if (KitGetAnswer("YN") == 'N') {
          KitPrintf("No\n\r\n");
          continue;
        }
        KitPrintf("Yes\n\r\n");
        working &= kAddedAnswerMark;
        return RecordChange(number, earlier, working, true) ? Visit::kNext : Visit::kLeave;
      case EntryAction::kDone:
        return RecordChange(number, earlier, working, false) ? Visit::kNext : Visit::kLeave;
      case EntryAction::kShowAgain:
        continue;
      // Unlike voting, a full question is shown again, now without the add offer.
      case EntryAction::kAddFull:
        continue;
      case EntryAction::kAddFailed:
        return Visit::kLeave;
      case EntryAction::kChoose:
        break;
    }
    // A multiple-answer question toggles until [D]one; any other takes the answer
    // in place of the earlier one and records at once.
    if (multiple) {
      working ^= AnswerSet(1u << entry.answer);
      continue;
    }
    working = AnswerSet((1u << entry.answer) | (working & kAddedAnswerMark));
    return RecordChange(number, earlier, working, false) ? Visit::kNext : Visit::kLeave;
  }
}

}  // namespace

void ChangeAnswers() {
  uint16_t page = 0;
  for (;;) {
    int number = ChooseQuestion(kFilterVoted, kPickHeader, &page);
    // The caller's answer sets have room for kMaxQuestions questions only.
    if (number < 0 || number >= kMaxQuestions) return;
    QuestionRecord question;
    if (!ReadQuestion(number, &question)) return;
    if (ChangeQuestion(number, &question) == Visit::kLeave) return;
  }
}
