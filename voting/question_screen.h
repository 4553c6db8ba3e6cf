// What the voting and changing screens share: the answer list, the add offer and
// adding an answer. Internal to voting/; each dialogue keeps its own texts.
#pragma once

#include "common/state.h"
#include "records/records.h"

namespace voting {

bool OneLine(const QuestionRecord& question);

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
// for the question carries kAddedAnswerMark at once, since the answer is already
// in the question file.
// kCancelled: the first line was empty; nothing was read or written.
// kFull: the fresh copy had no room; the caller has been told, and *question is the
// fresh copy, so that a screen drawn again no longer offers the add.
// kFailed: a file step failed; the caller has been told.
AddResult AddAnswer(int number, QuestionRecord* question, const SchemeText& ruler, int* added);

}  // namespace voting
