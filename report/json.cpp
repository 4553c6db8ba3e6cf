// One object: the board, when the report was made, and the questions.
//   board      SystemName from the configuration, or null when it gives none
//   generated  when the report was made, ISO 8601, UTC
//   questions  one object per question, in the file's order:
//     number     the question's place in the question file, from 1; a pack renumbers it
//     text       the question
//     answers    [{"number", "text", "votes", "percent"}], number from 1 as the door lists
//                them; a two-line answer's lines joined by one space, the first without
//                its trailing blanks
//     voters     the people who voted
//     multipleAnswers, canAddAnswers, forced, anonymous, neverDelete   the public flags
//     creator    only when the question is not anonymous
//     created    ISO 8601, UTC: set when the question was posted, never changed
//     gid, origin, originName, boards   only for a network question: its global id,
//                the address and name of the board it was posted on, how many boards'
//                votes the totals count (this one and every other heard from)
// Texts are UTF-8, as the door shows them.
#include <cstdio>
#include <string>
#include <string_view>

#include "report/formats.h"
#include "report/shown.h"

namespace report {
namespace {

void String(std::string_view text, std::string* out) {
  *out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      default:
        if (uint8_t(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
          *out += escape;
        } else {
          *out += c;
        }
    }
  }
  *out += '"';
}

void Flag(const char* name, bool on, std::string* out) {
  *out += ",\n      \"";
  *out += name;
  *out += on ? "\": true" : "\": false";
}

void Question(const ReportQuestion& q, std::string* out) {
  const QuestionRecord& r = q.record;
  *out += "    {\n      \"number\": " + std::to_string(q.number) + ",\n      \"text\": ";
  String(ShownText(r.Text), out);
  *out += ",\n      \"answers\": [";
  int number = 0;
  for (const ShownAnswer& a : ShownAnswers(r)) {
    *out += number == 0 ? "\n" : ",\n";
    *out += "        {\"number\": " + std::to_string(++number) + ", \"text\": ";
    String(a.text, out);
    *out += ", \"votes\": " + std::to_string(a.votes) + ", \"percent\": " + std::to_string(a.percent) + "}";
  }
  *out += number == 0 ? "]" : "\n      ]";
  *out += ",\n      \"voters\": " + std::to_string(r.VoterCount);
  Flag("multipleAnswers", r.Flags & kMultipleAnswerQuestion, out);
  Flag("canAddAnswers", r.Flags & kCanAddAnswers, out);
  Flag("forced", r.Flags & kForcedQuestion, out);
  Flag("anonymous", r.Flags & kAnonymous, out);
  Flag("neverDelete", r.Flags & kNeverDelete, out);
  if (!(r.Flags & kAnonymous)) {
    *out += ",\n      \"creator\": ";
    String(ShownText(r.Creator), out);
  }
  *out += ",\n      \"created\": \"" + Iso8601(r.Created) + "\"";
  if (!q.gid.empty()) {
    *out += ",\n      \"gid\": ";
    String(q.gid, out);
    *out += ",\n      \"origin\": ";
    String(q.origin, out);
    *out += ",\n      \"originName\": ";
    String(ShownText(q.originName), out);
    *out += ",\n      \"boards\": " + std::to_string(q.boards);
  }
  *out += "\n    }";
}

}  // namespace

std::string RenderJson(const ReportInput& input) {
  std::string out;
  out.reserve(input.questions.size() * kBytesPerQuestion);
  out += "{\n  \"board\": ";
  if (const std::string board = ShownSystemName(input.systemName); !board.empty())
    String(board, &out);
  else
    out += "null";
  out += ",\n  \"generated\": \"" + Iso8601(int64_t(input.generated)) + "\",\n  \"questions\": [";
  for (size_t i = 0; i < input.questions.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    Question(input.questions[i], &out);
  }
  out += input.questions.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace report
