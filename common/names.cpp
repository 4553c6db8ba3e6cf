/*
 * Finds both ends first, then shifts the middle down with memmove, as the ranges can overlap.
 */
#include "common/names.h"

#include <cstring>

void TrimSpaces(char* text) {
  size_t start = 0;
  while (text[start] == ' ') ++start;
  size_t end = std::strlen(text);
  while (end > start && text[end - 1] == ' ') --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
}
