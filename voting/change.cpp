// Changing answers: a voted question is shown with the caller's answers; the
// tallies move by the difference between the new set and the one the user file
// holds when the change is recorded.
#include <cctype>
#include <memory>
#include <utility>

#include "common/answer_input.h"
#include "common/prompts.h"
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

enum class Visit { kNext, kLeave, kAgain };

// An empty second line still gives a line of four blanks here.
void ShowQuestion(const QuestionRecord& question, AnswerSet working) {
  SceneBreak();
  Say(kQuestionText, KitWithoutControlBytes(question.Text).c_str());
  voting::ShowAnswers(question, working, true);
}

// Records the change on the files as they stand (CountChange). A withdrawal that
// found no vote left (a reset meanwhile) says nothing more; a change whose answers
// were all erased meanwhile shows the question again, from the fresh copy.
Visit RecordChange(int number, QuestionRecord* question, AnswerSet* working, bool withdrawn) {
  QuestionRecord fresh;
  Counted counted = CountChange(number, *working, withdrawn, &fresh);
  if (counted == Counted::kFailed) return Visit::kLeave;
  *question = fresh;
  if (counted == Counted::kNothing) {
    *working = sessionState.User.Answers[number];
    return withdrawn ? Visit::kNext : Visit::kAgain;
  }
  ++sessionState.VotesThisSession;  // before the results wait, as for a vote
  if (!withdrawn) ShowResults(fresh, 0, BoardsCounted(number));
  return Visit::kNext;
}

// As in voting, toggles stay in `working` until the change is recorded, and only
// an added answer's mark reaches the caller's set at once.
Visit ChangeQuestion(int number, QuestionRecord* question) {
  AnswerSet working = sessionState.User.Answers[number];
  for (;;) {
    ShowQuestion(*question, working);
    if (question->AnswerCount <= 0) {
      if (Visit v = RecordChange(number, question, &working, false); v != Visit::kAgain) return v;
      continue;
    }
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
        if (Visit v = RecordChange(number, question, &working, true); v != Visit::kAgain) return v;
        continue;
      case EntryAction::kDone:
        if (Visit v = RecordChange(number, question, &working, false); v != Visit::kAgain) return v;
        continue;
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
    if (Visit v = RecordChange(number, question, &working, false); v != Visit::kAgain) return v;
  }
}

}  // namespace

// A count already at 0 is left there rather than wrapped to 65535: it can only be 0
// while the caller's answer still counts in it when the counts alone were reset,
// and a wrapped count would dwarf every other.
Counted CountChange(int number, AnswerSet working, bool withdrawn, QuestionRecord* fresh) {
  std::unique_ptr<kit::File> questions = ReadQuestionForUpdate(fresh, number);
  if (!questions) return Counted::kFailed;
  UserRecord own;
  std::unique_ptr<kit::File> users = ReadOwnRecordForUpdate(&own, &questions);
  if (!users) return Counted::kFailed;
  AnswerSet& set = own.Answers[number];
  const bool voted = HasVoted(set);
  const AnswerSet answers = withdrawn ? 0 : voting::ExistingAnswers(*fresh, working);
  const bool nothing = withdrawn ? !voted : answers == 0 && fresh->AnswerCount > 0;
  if (nothing) {
    KeepOwnRecord(own, std::move(users));
    return Counted::kNothing;
  }
  if (!voted)
    voting::CountUp(&fresh->VoterCount);
  else if (withdrawn && fresh->VoterCount > 0)
    --fresh->VoterCount;
  for (int j = 0; j < fresh->AnswerCount; ++j) {
    bool now = answers & (1u << j), before = set & (1u << j);
    if (now && !before) voting::CountUp(&fresh->Votes[j]);
    if (!now && before && fresh->Votes[j] > 0) --fresh->Votes[j];
  }
  set = AnswerSet(answers | (set & kAddedAnswerMark));
  if (!WriteQuestionAndOwnRecord(*fresh, std::move(questions), number, own, std::move(users))) return Counted::kFailed;
  return Counted::kCounted;
}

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
