#include "common/answer_input.h"

#include <cstring>
#include <string>

#include "doorkit/kit.h"

namespace {

constexpr int kWidth = 30;  // characters a line holds

bool IsBreak(char c) { return std::strchr(" -,.:;?!", c) != nullptr && c != '\0'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBackspace(char c) { return c == 8 || c == 127; }
// Answers are shown to every later voter: a control character stored here would
// reach their terminals as part of an escape sequence.
bool IsTyped(char c) { return uint8_t(c) >= 32 && uint8_t(c) != 127; }

// Code page 437 has upper-case forms of only these of its accented letters.
constexpr char kAccentedLower[] = "\x81\x82\x84\x86\x87\x91\x94\xA4";
constexpr char kAccentedUpper[] = "\x9A\x90\x8E\x8F\x80\x92\x99\xA5";

char WithoutCase(char c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  if (const char* upper = std::strchr(kAccentedUpper, c); upper && c != '\0')
    return kAccentedLower[upper - kAccentedUpper];
  return c;
}

// A space, or code page 437's no-break space, which looks the same.
bool IsBlank(char c) { return c == ' ' || c == '\xFF'; }

// The text NoSameAnswer compares: lower case, one blank for each run, none at
// either end.
void AppendPlain(const char* text, std::string* out) {
  for (; *text != '\0'; ++text) {
    if (!IsBlank(*text))
      out->push_back(WithoutCase(*text));
    else if (!out->empty() && out->back() != ' ')
      out->push_back(' ');
  }
}

std::string PlainAnswer(const char* first, const char* second) {
  std::string plain;
  AppendPlain(first, &plain);
  if (!plain.empty() && plain.back() != ' ') plain.push_back(' ');
  AppendPlain(second, &plain);
  if (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

void PrintPrefix(const char* prefix) {
  KitPrintf("\n\r");
  KitPrintf("%s", prefix);
}

// The last break character before position n, or the default break.
int LastBreak(const char* line, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (IsBreak(line[i])) return i;
  return kWidth - 1;
}

}  // namespace

void AnswerLineInput(char* firstLine, char* secondLine, const char* prefix) {
  firstLine[kWidth] = '\0';
  secondLine[kWidth] = '\0';
  int n = 0;
  int b = kWidth - 1;
  bool ended = false;
  while (n <= kWidth) {
    char key = KitGetKey(true);
    if (IsLineEnd(key)) {
      firstLine[n] = '\0';
      ended = true;
      break;
    }
    if (IsBackspace(key)) {
      if (n > 0) {
        KitPuts("\b \b");
        firstLine[--n] = '\0';
        // A break erased again no longer splits the line there.
        if (b >= n) b = LastBreak(firstLine, n);
      }
      continue;
    }
    if (!IsTyped(key)) continue;
    if (IsBreak(key) && n < kWidth) b = n;
    KitPutChar(key);
    firstLine[n++] = key;
  }

  int m = 0;
  if (ended) {
    PrintPrefix(prefix);
    secondLine[0] = '\0';
    if (firstLine[0] == '\0') return;
  } else {
    // The word after the break moves down: blank it on the first screen line and
    // type it again on the second.
    int moved = kWidth - b;
    for (int i = 0; i < moved; ++i) KitPutChar('\b');
    for (int i = 0; i < moved; ++i) KitPutChar(' ');
    PrintPrefix(prefix);
    for (int i = 0; i < moved; ++i) {
      secondLine[i] = firstLine[b + 1 + i];
      KitPutChar(secondLine[i]);
    }
    firstLine[b + 1] = '\0';
    m = moved;
  }

  for (;;) {
    char key = KitGetKey(true);
    if (IsLineEnd(key)) {
      secondLine[m] = '\0';
      KitPrintf("\n\r");
      return;
    }
    if (IsBackspace(key)) {
      if (m > 0) {
        KitPuts("\b \b");
        secondLine[--m] = '\0';
      }
      continue;
    }
    if (!IsTyped(key)) continue;
    KitPutChar(key);
    secondLine[m] = key;
    if (m < kWidth)
      ++m;
    else
      KitPuts("\b \b");
  }
}

int16_t ParseNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;  // unsigned, so that a long run of digits wraps instead of overflowing
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
  if (negative) value = 0u - value;
  return int16_t(uint16_t(value));
}

bool AnswerAlreadyThere(const QuestionRecord& question, int count, const char* first, const char* second) {
  const bool oneLine = (question.Flags & kOneLineAnswers) != 0;
  const std::string typed = PlainAnswer(first, oneLine ? "" : second);
  for (int i = 0; i < count && i < AnswerLimit(question); ++i) {
    const char* line = question.AnswerLines[oneLine ? i : 2 * i];
    if (PlainAnswer(line, oneLine ? "" : question.AnswerLines[2 * i + 1]) == typed) return true;
  }
  return false;
}
