// Inputs the voting and question dialogues share.
#pragma once

#include <cstdint>

// An answer of up to two lines of 30 characters, a word that does not fit on the
// first line moving to the second. Both buffers hold at least 31 bytes; prefix is
// printed (with colour codes) at the start of the second screen line.
void AnswerLineInput(char* firstLine, char* secondLine, const char* prefix);

// The decimal number at the start of text (blanks, a sign, digits), read in 32 bits
// and returned as its low 16 bits; no digits give 0.
int16_t ParseNumber(const char* text);
