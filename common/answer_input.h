// Inputs the voting and question dialogues share.
#pragma once

#include <cstdint>

#include "records/records.h"

// An answer of up to two lines of 30 characters, a word that does not fit on the
// first line moving to the second. Both buffers hold at least 31 bytes; prefix is
// printed (with colour codes) at the start of the second screen line.
void AnswerLineInput(char* firstLine, char* secondLine, const char* prefix);

// Whether an answer of these lines (second empty in the one-line layout) is one
// of the question's first count answers, as NoSameAnswer tells them apart: each
// answer as one text, its two lines joined by a blank, compared without case and
// without the blanks at either end, every run of blanks counting as one.
bool AnswerAlreadyThere(const QuestionRecord& question, int count, const char* first, const char* second);

// The decimal number at the start of text (blanks, a sign, digits), read in 32 bits
// and returned as its low 16 bits; no digits give 0.
int16_t ParseNumber(const char* text);
