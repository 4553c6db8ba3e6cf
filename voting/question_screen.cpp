/*
 * Shows a question's answers and reads the caller's reply, which may be an answer number, a letter
 * command or a request to add an answer. ReadAnswerEntry turns the reply into an action and hands
 * an add to AddAnswer, which asks again while the same answer is already there. Adding works on a
 * copy read fresh from the file, and that copy can replace the question passed in, so code that
 * calls these must expect its question to change. The mark for an added answer goes into both the
 * stored user record and the working set.
 */
#include "voting/question_screen.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "common/answer_input.h"
#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"

namespace voting {
namespace {

constexpr SchemeText kAnswerLine{"`bright green`%2d. `green`%s", "`bright`%2d. `bright black`%s"};
constexpr SchemeText kVotedOn{"`bright red` [Voted On]\n\r", "`bright` [Voted On]\n\r"};
constexpr SchemeText kSecondLine{"`green`    %s\n\r", "`bright black`    %s\n\r"};
constexpr SchemeText kAddRequest{"`bright green`Please enter your new answer:\n\r",
                                 "`bright black`Please enter your new answer`white`:\n\r"};
constexpr SchemeText kMaximumAnswers{
    "Sorry, this question already has the maximum number of answers.\n\r",
    "`bright black`Sorry, this question already has the maximum number of answers`white`.\n\r"};
constexpr SchemeText kNothingTicked{"You need to have at least one answer checked!\n\r\n",
                                    "`bright black`You need to have at least one answer checked`white`!\n\r\n"};
constexpr SchemeText kSameAnswer{"That answer is already there.\n\r",
                                 "`bright black`That answer is already there`white`.\n\r"};
constexpr SchemeText kInvalidResponse{"That is not a valid response.\n\r\n",
                                      "`bright black`That is not a valid response`white`.\n\r\n"};

// Clears the field first, so no bytes of an older, longer answer stay behind the new text.
void StoreLine(char (&line)[kAnswerLineLength + 2], const char* text) {
  std::memset(line, 0, sizeof line);
  PutText(line, kAnswerLineLength, text);
}

}  // namespace

bool OneLine(const QuestionRecord& question) { return (question.Flags & kOneLineAnswers) != 0; }

AnswerSet ExistingAnswers(const QuestionRecord& question, AnswerSet set) {
  // An AnswerCount of 3 gives the mask 7, which keeps bits 0 to 2.
  return AnswerSet(set & ((1u << question.AnswerCount) - 1));
}

// Stops at 65535 rather than wrapping round to 0.
void CountUp(uint16_t* tally) {
  if (*tally < UINT16_MAX) ++*tally;
}

void ShowAnswers(const QuestionRecord& question, AnswerSet working, bool blankSecondLines) {
  for (int i = 0; i < ShownAnswerCount(question); ++i) {
    // One-line answers use the slots in a row. Otherwise answer i has slots 2i and 2i + 1, so the
    // third answer starts at slot 4.
    Say(kAnswerLine, i + 1, KitWithoutControlBytes(question.AnswerLines[OneLine(question) ? i : 2 * i]).c_str());
    if (working & (1u << i))
      Say(kVotedOn);
    else
      KitPrintf("\n\r");
    if (OneLine(question)) continue;
    const char* second = question.AnswerLines[2 * i + 1];
    if (second[0] != '\0')
      Say(kSecondLine, KitWithoutControlBytes(second).c_str());
    else if (blankSecondLines)
      KitPrintf("    \n\r");
  }
}

// An add needs the question's permission, room below the limit, and a caller without the added
// mark unless repeats are allowed.
bool AddOffered(const QuestionRecord& question, AnswerSet working) {
  bool canAdd = (question.Flags & kCanAddAnswers) && ShownAnswerCount(question) < AnswerLimit(question);
  return canAdd && (!(working & kAddedAnswerMark) || (question.Flags & kMultipleAddsPerUser));
}

// added is set only together with kAdded, to the index of the new answer.
AddResult AddAnswer(int number, QuestionRecord* question, const SchemeText& ruler, int* added) {
  char first[kAnswerLineLength + 1];
  char second[kAnswerLineLength + 1];
  QuestionRecord fresh;
  std::unique_ptr<kit::File> file;
  int k;
  for (;;) {
    Say(kAddRequest);
    Say(ruler);
    std::memset(first, 0, sizeof first);
    std::memset(second, 0, sizeof second);
    if (OneLine(*question))
      KitInputString(first, kAnswerLineLength, ' ', 255);
    else
      AnswerLineInput(first, second, " ");
    // An empty first line cancels, whatever the second line holds, and does so before the file is
    // touched.
    if (first[0] == '\0') return AddResult::kCancelled;

    // Read only once the typing is done, so the record is not held while the caller thinks.
    file = ReadQuestionForUpdate(&fresh, number);
    if (!file) return AddResult::kFailed;
    k = ShownAnswerCount(fresh);
    if (k >= AnswerLimit(fresh)) {
      file.reset();
      *question = fresh;
      Tell(Pick(kMaximumAnswers));
      return AddResult::kFull;
    }
    // Told apart from the fresh copy's answers, so one another node added while
    // this caller typed counts as well.
    if (!votingSettings.NoSameAnswer || !AnswerAlreadyThere(fresh, k, first, second)) break;
    // Let go before the caller is asked again, for the same reason.
    file.reset();
    *question = fresh;
    Say(kSameAnswer);
  }
  // The fresh copy's layout decides where the lines go: an editor may have changed it.
  if (OneLine(fresh)) {
    StoreLine(fresh.AnswerLines[k], first);
  } else {
    StoreLine(fresh.AnswerLines[2 * k], first);
    StoreLine(fresh.AnswerLines[2 * k + 1], second);
  }
  // The new answer starts without votes, whatever its slot held before.
  fresh.Votes[k] = 0;
  fresh.AnswerCount = int8_t(k + 1);
  // The mark goes into the caller's set under the same holds, onto the set as the
  // file has it, rather than waiting in memory for a save that would write back a
  // set another node has changed since.
  UserRecord own;
  std::unique_ptr<kit::File> users = ReadOwnRecordForUpdate(&own, &file);
  if (!users) return AddResult::kFailed;
  own.Answers[number] |= kAddedAnswerMark;
  // Both records go in one call, and the caller's question and added change only after it has
  // succeeded.
  if (!WriteQuestionAndOwnRecord(fresh, std::move(file), number, own, std::move(users))) return AddResult::kFailed;
  *question = fresh;
  *added = k;
  return AddResult::kAdded;
}

Entry ReadAnswerEntry(int number, QuestionRecord* question, AnswerSet* working, bool addOffered,
                      const EntryRules& rules) {
  // Two characters and the terminator: room for a letter or a number up to 99.
  char response[3] = {};
  KitInputString(response, 2, ' ', 255);
  KitPrintf("\n\r");
  char key = char(std::toupper(uint8_t(response[0])));
  bool multiple = (question->Flags & kMultipleAnswerQuestion) != 0;

  if (rules.quit && key == 'Q') return {EntryAction::kQuit};
  if (rules.skip && key == 'S') return {EntryAction::kSkip};
  if (rules.unanswer && key == 'M') return {EntryAction::kUnanswer};
  // On a question that takes a single answer, D is no command and goes on to the number check.
  if (key == 'D' && multiple) {
    if (HasVoted(*working)) return {EntryAction::kDone};
    Tell(Pick(kNothingTicked));
    return {EntryAction::kShowAgain};
  }
  if (key == 'A' && addOffered) {
    int added = -1;
    switch (AddAnswer(number, question, rules.addRuler, &added)) {
      case AddResult::kAdded:
        *working |= kAddedAnswerMark;
        // The new answer is handed back as chosen, just as if its number had been typed.
        return {EntryAction::kChoose, added};
      case AddResult::kFull:
        return {EntryAction::kAddFull};
      case AddResult::kFailed:
        return {EntryAction::kAddFailed};
      case AddResult::kCancelled:
        // Leaves the switch, not the function: the reply goes on to the number check with its A
        // still in place.
        break;
    }
  }
  // Numbers on screen start at 1 and indexes at 0, so a typed 1 gives 0.
  int n = ParseNumber(response) - 1;
  if (n < 0 || n >= ShownAnswerCount(*question)) {
    Tell(Pick(kInvalidResponse));
    return {EntryAction::kShowAgain};
  }
  return {EntryAction::kChoose, n};
}

}  // namespace voting
