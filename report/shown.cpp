#include "report/shown.h"

#include <cstdio>

#include "doorkit/kit.h"
#include "doorkit/terminal/cp437.h"
#include "voting/voting.h"

namespace report {

std::string ShownText(std::string_view field) {
  // One pass: the text to its NUL, without control bytes and without what stands
  // between colour delimiters, as UTF-8. Every report text goes through here.
  // The prefix code, when the configuration sets one, colours with the byte after
  // it, which the door does not show either.
  const char delimiter = kitControl.colourDelimiter;
  const char prefix = kitControl.colourPrefix;
  std::string utf8;
  utf8.reserve(field.size());
  bool inside = false, afterPrefix = false;
  for (char c : field) {
    if (c == '\0') break;
    if (uint8_t(c) < 32 || uint8_t(c) == 127) continue;
    if (afterPrefix) {
      afterPrefix = false;
      continue;
    }
    if (delimiter != 0 && c == delimiter) {
      inside = !inside;
      continue;
    }
    if (inside) continue;
    if (prefix != 0 && c == prefix) {
      afterPrefix = true;
      continue;
    }
    kit::Cp437ToUtf8(std::string_view(&c, 1), &utf8);
  }
  return utf8;
}

std::string ShownSystemName(std::string_view field) {
  std::string name = ShownText(field);
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

namespace {

// The screen's line break becomes one blank, so the blanks that filled the first
// line before it go; an empty line adds nothing.
void JoinSecondLine(const std::string& second, std::string* first) {
  while (!first->empty() && first->back() == ' ') first->pop_back();
  if (!first->empty() && !second.empty()) *first += ' ';
  *first += second;
}

}  // namespace

std::vector<ShownAnswer> ShownAnswers(const QuestionRecord& record) {
  bool oneLine = record.Flags & kOneLineAnswers;
  std::vector<ResultsFigure> figures = ResultsFigures(record);
  int count = int(figures.size());
  std::vector<ShownAnswer> answers(figures.size());
  for (int i = 0; i < count; ++i) {
    ShownAnswer& a = answers[size_t(i)];
    a.text = ShownText(record.AnswerLines[oneLine ? i : 2 * i]);
    if (!oneLine) JoinSecondLine(ShownText(record.AnswerLines[2 * i + 1]), &a.text);
    a.votes = record.Votes[i];
    a.percent = figures[size_t(i)].percent;
    a.bar = figures[size_t(i)].bar;
  }
  return answers;
}

std::string Iso8601(int64_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), by whole 400-year
  // eras, so that no time zone and no C library table is involved.
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)year, (long long)month,
                (long long)day, (long long)(rest / 3600), (long long)(rest / 60 % 60), (long long)(rest % 60));
  return buffer;
}

}  // namespace report
