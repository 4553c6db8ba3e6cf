// What the voting and changing screens share: the answer list, the add offer,
// adding an answer, and reading the response to the answer prompt. Internal to
// voting/; each dialogue keeps its own screen and prompt texts.
#pragma once

#include "common/prompts.h"
#include "records/records.h"

namespace voting {

bool OneLine(const QuestionRecord& question);

// The answer bits of set that name answers the question has; no mark.
AnswerSet ExistingAnswers(const QuestionRecord& question, AnswerSet set);
// A tally raised by one, held at 65535 rather than wrapped to 0.
void CountUp(uint16_t* tally);

// The numbered answers, " [Voted On]" after those set in working, and in the
// two-line layout each second line under its first. An empty second line prints
// nothing, or a line of four blanks when blankSecondLines.
void ShowAnswers(const QuestionRecord& question, AnswerSet working, bool blankSecondLines);

// The question takes added answers and has room for one, and the caller has not
// added one yet or the question lets a caller add several.
bool AddOffered(const QuestionRecord& question, AnswerSet working);

enum class AddResult { kAdded, kCancelled, kFull, kFailed };

// Asks for an answer under ruler and stores it as the next answer of a copy read
// afresh under the question file's hold.
// kAdded: *added is its index, *question the copy written, and the caller's set
// for the question carries kAddedAnswerMark at once, written to the user file
// under the question file's hold, since the answer is already in the question file.
// With NoSameAnswer an answer the question already has (AnswerAlreadyThere) is
// refused with a line that says so, and another is asked for.
// kCancelled: the first line was empty; nothing was read or written.
// kFull: the fresh copy had no room; the caller has been told, and *question is the
// fresh copy, so that a screen drawn again no longer offers the add.
// kFailed: a file step failed (the user file not held: nothing added); the caller
// has been told.
AddResult AddAnswer(int number, QuestionRecord* question, const SchemeText& ruler, int* added);

// What the caller's response to the answer prompt asks for.
enum class EntryAction {
  kQuit,       // Q: leave the dialogue
  kSkip,       // S: leave this question
  kUnanswer,   // M: withdraw the vote
  kDone,       // D on a multiple-answer question with an answer ticked
  kChoose,     // an answer's number, or an answer added: Entry::answer is its index
  kAddFull,    // AddAnswer gave kFull
  kAddFailed,  // AddAnswer gave kFailed
  kShowAgain,  // an invalid response, or D with nothing ticked: told, with the pause
};

struct Entry {
  EntryAction action;
  int answer = -1;
};

// Where the dialogues differ. A letter that is not accepted counts as a number,
// which no letter is, so it gives the invalid-response message.
struct EntryRules {
  bool quit = true;       // Q is accepted
  bool skip = false;      // S is accepted
  bool unanswer = false;  // M is accepted
  SchemeText addRuler;    // the ruler under the add request
};

// Reads the response (2 characters) and sends "\n\r". Only its first character
// decides, in either case, so the letters cannot shadow one another; they are all
// tried before the number. A runs AddAnswer when addOffered: the answer added is
// chosen as if its number had been typed, and *working carries kAddedAnswerMark
// as the caller's set does; a cancelled add goes on to the number, and so gives
// the invalid-response message. Nothing else changes *working.
Entry ReadAnswerEntry(int number, QuestionRecord* question, AnswerSet* working, bool addOffered,
                      const EntryRules& rules);

}  // namespace voting
