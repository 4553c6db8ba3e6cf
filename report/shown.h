// What every report format shows of a question, taken the way the door's results
// screen takes it, so the page, the JSON and the CSV agree with what a caller sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace report {

// About what one question of the largest layout takes in a page, JSON or CSV, so
// a report of 400 grows its text once or twice rather than a dozen times.
constexpr size_t kBytesPerQuestion = 2048;

// A text field as the door shows it, in UTF-8: up to its NUL, without the bytes a
// terminal acts on, and without the colour descriptions between backticks that
// the door turns into colours (an unclosed one hides the rest of the text, as on
// the screen).
std::string ShownText(std::string_view field);

// The board's name (SystemName) as the page and the JSON show it: as ShownText,
// without the blanks around it; empty when there is none to show.
std::string ShownSystemName(std::string_view field);

// The ShownAnswerCount answers, each as one line of text: a two-line answer's
// lines are joined by one space, the first without its trailing blanks.
struct ShownAnswer {
  std::string text;
  unsigned votes = 0;
  unsigned percent = 0;  // as the door computes it: votes × 100 / voters, 0 with no voters
  unsigned bar = 0;      // the door's bar: blocks out of kFullResultsBar (voting/voting.h)
};
std::vector<ShownAnswer> ShownAnswers(const QuestionRecord& record);

// POSIX seconds as ISO 8601 UTC: "2023-11-14T22:13:20Z". Any 64-bit value a
// record or a clock gives, years before 1970 included.
std::string Iso8601(int64_t seconds);

}  // namespace report
