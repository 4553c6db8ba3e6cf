// Voting: choosing questions from a paged list, voting, changing answers, results.
#pragma once

#include <cstdint>

#include "records/records.h"

// Shows the questions that pass filter (kFilter* bits of common/state.h), 17 a
// page under header, and returns the record number the caller picks, or -1 when
// the caller quits or nothing qualifies (already said). *page is the position of
// the first entry shown; read at entry, written back only when a question is picked.
int ChooseQuestion(uint16_t filter, const char* header, uint16_t* page);

// The first record number at or after start whose question passes filter, or -1
// after the end message.
int NextQuestion(uint16_t filter, int start);

// The result screen of a question already read. walk is 1 in the results walk:
// returns 0 when the caller asked to stop it, 1 otherwise.
int ShowResults(const QuestionRecord& record, int walk);

// all: 1 walks through every question the caller may see, 0 picks one at a time.
void ViewResults(int all);

// all: non-zero walks through the new (or, in the forced pass, forced) questions;
// 0 picks questions from the list.
void VoteOnQuestions(int all);

// Revisit voted questions: change, tick, add, or withdraw an answer.
void ChangeAnswers();
