// Voting on questions: the question screen, the response, adding an answer, and
// recording the vote on the question record and the caller's own record, both read
// afresh under the holds of their files.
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

constexpr const char* kPickHeader = "                              Vote On A Question\n\r";

constexpr SchemeText kQuestionText{"`bright red`%s\n\r", "`bright`%s\n\r"};
constexpr const char* kCreatorLine = "`red`(%s)\n\r";
constexpr SchemeText kMultipleNote{
    "`bright`\n\rThis question allows multiple answers, select all you want and press [D]one",
    "`bright black`\n\rThis question allows multiple answers`white`,`bright black` select all you want and press "
    "`white`[`bright black`D`white`]`bright black`one"};
constexpr SchemeText kPromptStart{"`bright`\n\rEnter answer number", "`bright black`\n\rEnter answer number"};
constexpr SchemeText kAddOffer{", [A]dd your own response",
                               "`white`, [`bright black`A`white`]`bright black`dd your own response"};
constexpr SchemeText kSkipOffer{", [S]kip", "`white`, [`bright black`S`white`]`bright black`kip"};
constexpr SchemeText kQuitOffer{", [Q]uit", "`white`, [`bright black`Q`white`]`bright black`uit"};
constexpr SchemeText kPromptEnd{": `green`", "`white`: `bright`"};
constexpr SchemeText kAddRuler{"`green`[------------------------------]\n\r ",
                               "`white`[------------------------------]\n\r "};

// How a visit to one question ended, or that it shows the question again.
enum class Visit { kNext, kLeave, kAgain };

bool CanLeave() {
  int16_t mode = sessionState.ForcedMode;
  return mode != kForcedModeVoteOnly && mode != kForcedModeQuiet && !InForcedVote();
}

void ShowQuestion(const QuestionRecord& question, AnswerSet working) {
  SceneBreak();
  Say(kQuestionText, KitWithoutControlBytes(question.Text).c_str());
  if (IsSysop())
    KitPrintf(kCreatorLine, KitWithoutControlBytes(question.Creator).c_str());
  else
    KitPrintf("\n\r");
  voting::ShowAnswers(question, working, false);
}

// Counts the vote on the files as they stand (CountVote), so that votes other nodes
// wrote since the screen was drawn are kept and a vote this caller cast on another
// node is not cast twice; that one gets the results as after a vote, and counts
// nothing. The caller's set changes only once the question file holds the vote.
// When the answers chosen were erased meanwhile the question is shown again, from
// the fresh copy.
Visit RecordVote(int number, QuestionRecord* question, AnswerSet* working) {
  QuestionRecord fresh;
  Counted counted = CountVote(number, *working, &fresh);
  if (counted == Counted::kFailed) return Visit::kLeave;
  *question = fresh;
  if (counted == Counted::kNothing) {
    *working = sessionState.User.Answers[number];
    return Visit::kAgain;
  }
  // Counted before the results wait for Enter: a caller who drops the line there
  // has still voted, and the exit line says so.
  if (counted == Counted::kCounted) ++sessionState.VotesThisSession;
  ShowResults(fresh, 0, BoardsCounted(number));
  return Visit::kNext;
}

// Toggles on a multiple-answer question stay in `working` until [D]one, so that
// leaving the question, or the door ending meanwhile, leaves the caller's set as it
// was. Only an added answer's mark reaches the caller's set at once: the answer is
// already in the question file.
Visit VisitQuestion(int number, QuestionRecord* question, bool walk) {
  AnswerSet working = sessionState.User.Answers[number];
  for (;;) {
    ShowQuestion(*question, working);
    if (question->AnswerCount <= 0) {
      if (Visit v = RecordVote(number, question, &working); v != Visit::kAgain) return v;
      continue;
    }
    bool multiple = (question->Flags & kMultipleAnswerQuestion) != 0;
    if (multiple) Say(kMultipleNote);

    // Under -FNQ and -FQ and in the forced vote the caller must answer: Q and S are
    // neither offered nor accepted.
    const bool canLeave = CanLeave();
    bool addOffered = voting::AddOffered(*question, working);
    Say(kPromptStart);
    if (addOffered) Say(kAddOffer);
    if (canLeave) {
      if (walk) Say(kSkipOffer);
      Say(kQuitOffer);
    }
    Say(kPromptEnd);

    // S is accepted in pick-list mode too, though offered only in walk mode: it
    // goes back to the list.
    const voting::EntryRules rules{.quit = canLeave, .skip = canLeave, .unanswer = false, .addRuler = kAddRuler};
    voting::Entry entry = voting::ReadAnswerEntry(number, question, &working, addOffered, rules);
    switch (entry.action) {
      case EntryAction::kQuit:
        return Visit::kLeave;
      case EntryAction::kSkip:
        return Visit::kNext;
      case EntryAction::kUnanswer:
        continue;  // not accepted here
      case EntryAction::kDone:
        if (Visit v = RecordVote(number, question, &working); v != Visit::kAgain) return v;
        continue;
      case EntryAction::kShowAgain:
        continue;
      // A full question ends the visit, as a failed file step does.
      case EntryAction::kAddFull:
      case EntryAction::kAddFailed:
        return Visit::kLeave;
      case EntryAction::kChoose:
        break;
    }
    // A question voted on is never visited again, so on a single-answer question
    // the toggle sets the one answer.
    working ^= AnswerSet(1u << entry.answer);
    if (!multiple) {
      if (Visit v = RecordVote(number, question, &working); v != Visit::kAgain) return v;
    }
  }
}

}  // namespace

Counted CountVote(int number, AnswerSet working, QuestionRecord* fresh) {
  std::unique_ptr<kit::File> questions = ReadQuestionForUpdate(fresh, number);
  if (!questions) return Counted::kFailed;
  UserRecord own;
  std::unique_ptr<kit::File> users = ReadOwnRecordForUpdate(&own, &questions);
  if (!users) return Counted::kFailed;
  AnswerSet& set = own.Answers[number];
  const AnswerSet answers = voting::ExistingAnswers(*fresh, working);
  // A question without answers takes a vote of none.
  Counted counted = HasVoted(set)                            ? Counted::kAlreadyVoted
                    : answers == 0 && fresh->AnswerCount > 0 ? Counted::kNothing
                                                             : Counted::kCounted;
  if (counted != Counted::kCounted) {
    KeepOwnRecord(own, std::move(users));
    return counted;
  }
  voting::CountUp(&fresh->VoterCount);
  for (int j = 0; j < fresh->AnswerCount; ++j)
    if (answers & (1u << j)) voting::CountUp(&fresh->Votes[j]);
  // The mark as the file has it: an added answer wrote it there at once.
  set = AnswerSet(answers | (set & kAddedAnswerMark));
  if (!WriteQuestionAndOwnRecord(*fresh, std::move(questions), number, own, std::move(users))) return Counted::kFailed;
  return Counted::kCounted;
}

void VoteOnQuestions(int all) {
  const bool walk = all != 0;
  uint16_t page = 0;
  int last = -1;
  for (;;) {
    int number;
    if (walk) {
      uint16_t filter = InForcedVote() ? kFilterUnvoted | kFilterForced : kFilterUnvoted;
      number = NextQuestion(filter, last + 1);
    } else {
      number = ChooseQuestion(kFilterUnvoted, kPickHeader, &page);
    }
    // The caller's answer sets have room for kMaxQuestions questions only.
    if (number < 0 || number >= kMaxQuestions) return;
    last = number;
    QuestionRecord question;
    if (!ReadQuestion(number, &question)) return;
    if (VisitQuestion(number, &question, walk) == Visit::kLeave) return;
  }
}
