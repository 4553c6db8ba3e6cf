// An array with one object per question:
//   number     the question's place in the question file, from 1
//   text       the question
//   answers    [{"text", "votes", "percent"}], a two-line answer's lines joined by one space,
//              the first without its trailing blanks
//   voters     the people who voted
//   multipleAnswers, canAddAnswers, forced, anonymous, neverDelete   the public flags
//   creator    only when the question is not anonymous
//   created    ISO 8601, UTC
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
  *out += ",\n    \"";
  *out += name;
  *out += on ? "\": true" : "\": false";
}

void Question(const ReportQuestion& q, std::string* out) {
  const QuestionRecord& r = q.record;
  *out += "  {\n    \"number\": " + std::to_string(q.number) + ",\n    \"text\": ";
  String(ShownText(r.Text), out);
  *out += ",\n    \"answers\": [";
  bool first = true;
  for (const ShownAnswer& a : ShownAnswers(r)) {
    *out += first ? "\n      {\"text\": " : ",\n      {\"text\": ";
    first = false;
    String(a.text, out);
    *out += ", \"votes\": " + std::to_string(a.votes) + ", \"percent\": " + std::to_string(a.percent) + "}";
  }
  *out += first ? "]" : "\n    ]";
  *out += ",\n    \"voters\": " + std::to_string(r.VoterCount);
  Flag("multipleAnswers", r.Flags & kMultipleAnswerQuestion, out);
  Flag("canAddAnswers", r.Flags & kCanAddAnswers, out);
  Flag("forced", r.Flags & kForcedQuestion, out);
  Flag("anonymous", r.Flags & kAnonymous, out);
  Flag("neverDelete", r.Flags & kNeverDelete, out);
  if (!(r.Flags & kAnonymous)) {
    *out += ",\n    \"creator\": ";
    String(ShownText(r.Creator), out);
  }
  *out += ",\n    \"created\": \"" + Iso8601(r.Created) + "\"\n  }";
}

}  // namespace

std::string RenderJson(const ReportInput& input) {
  if (input.questions.empty()) return "[]\n";
  std::string out = "[\n";
  out.reserve(input.questions.size() * kBytesPerQuestion);
  for (size_t i = 0; i < input.questions.size(); ++i) {
    if (i > 0) out += ",\n";
    Question(input.questions[i], &out);
  }
  out += "\n]\n";
  return out;
}

}  // namespace report
