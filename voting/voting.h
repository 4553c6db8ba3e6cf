// Voting: choosing questions from a paged list, voting, changing answers, results.
#pragma once

#include <cstdint>
#include <vector>

#include "records/records.h"
#include "store/net_file.h"

// Shows the questions that pass filter (kFilter* bits of common/state.h), 17 a
// page under header, and returns the record number the caller picks, or -1 when
// the caller quits or nothing qualifies (already said). *page is the position of
// the first entry shown; read at entry, written back only when a question is picked.
int ChooseQuestion(uint16_t filter, const char* header, uint16_t* page);

// The first record number at or after start whose question passes filter, or -1
// after the end message.
int NextQuestion(uint16_t filter, int start);

// The result screen of a question already read. walk is 1 in the results walk:
// returns 0 when the caller asked to stop it, 1 otherwise. boards, for a network
// question, is how many boards' votes its totals count (BoardsCounted); 0 for a
// local question, whose screen has no line for them.
int ShowResults(const QuestionRecord& record, int walk, int boards = 0);
// What ShowResults draws between its clear and its pause or stop prompt, with no
// key read and no file touched: the screen a report copies.
void DrawResults(const QuestionRecord& record, int boards = 0);
// For a network question live at record number in BALLOTRA.NET: this board and
// every other board with a tally there. 0 for a local question, with network polls
// off, or when NET cannot be read (the sysop is told why). Holds the question file
// for the read.
int BoardsCounted(int number);
// The same from a NET already read: 0 unless the question is live at number.
int BoardsCounted(const NetState& state, int number);
// What the results screen shows of each of the ShownAnswerCount answers, for the
// screen and for a report that draws its own bars. percent: votes × 100 / voters,
// cut (0 without voters). bar: blocks out of kFullResultsBar, relative to the
// largest percent and cut, so the leaders (ties too) get the full bar and none
// is longer; no bars when no answer reaches 1%. leading: the largest percent.
constexpr int kFullResultsBar = 31;
struct ResultsFigure {
  uint32_t percent = 0;
  uint8_t bar = 0;
  bool leading = false;
};
std::vector<ResultsFigure> ResultsFigures(const QuestionRecord& record);
// The colour in force when the results walk clears for its next screen (what the
// stop prompt leaves in the caller's scheme); -1 when it sets none.
int16_t ResultsWalkColour();

// all: 1 walks through every question the caller may see, 0 picks one at a time.
void ViewResults(int all);

// How a vote or a change met the files.
enum class Counted {
  kCounted,       // the tallies and the caller's set changed
  kAlreadyVoted,  // a vote, but the caller's set had one already (from another node)
  kNothing,       // nothing left to count: the answers chosen were erased meanwhile, or
                  // a withdrawal found no vote to withdraw
  kFailed,        // a file step failed; the caller has been told
};

// Counts a vote for the answers in working on question number, deciding under the
// question file's hold and then the user file's from the caller's set as the file
// has it; writes the question record, then the caller's. *fresh is the question as
// read under the hold (and as written, when counted). No screen but the failures'.
// Answers the question no longer has are dropped; counts stop at 65535.
Counted CountVote(int number, AnswerSet working, QuestionRecord* fresh);
// The same for a change to working, or a withdrawal: the tallies move by the
// difference against the set in the file. When that set has no vote any more (a
// reset meanwhile) a change counts as a new vote and a withdrawal counts nothing.
Counted CountChange(int number, AnswerSet working, bool withdrawn, QuestionRecord* fresh);

// all: non-zero walks through the new (or, in the forced pass, forced) questions;
// 0 picks questions from the list.
void VoteOnQuestions(int all);

// Revisit voted questions: change, tick, add, or withdraw an answer.
void ChangeAnswers();
