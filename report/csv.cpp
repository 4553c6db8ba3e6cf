// A header row and a row per answer, RFC 4180: fields separated by commas, rows
// ended by CR LF, a field quoted when it holds a comma, a quote, a CR or an LF.
// A question without answers still has one row, its answer cells empty; an
// anonymous question's creator cell is empty.
#include <string>
#include <string_view>

#include "report/formats.h"
#include "report/shown.h"

namespace report {
namespace {

// created and creator are last: a script that reads the columns before them by
// place finds them where they were.
constexpr char kHeader[] = "question,question text,answer,answer text,votes,percent,voters,created,creator\r\n";

// A spreadsheet takes a cell that begins with one of these as a formula (or, for
// tab and CR, may drop the character and take what follows): a leading quote
// makes it text. Texts come from callers, so this is not optional.
bool LooksLikeFormula(std::string_view cell) {
  // A spreadsheet may trim leading blanks on import: what follows them counts.
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

void Cell(std::string_view text, std::string* out) {
  std::string cell = LooksLikeFormula(text) ? "'" : "";
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    *out += cell;
    return;
  }
  *out += '"';
  for (char c : cell) {
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

}  // namespace

std::string RenderCsv(const ReportInput& input, bool byteOrderMark) {
  std::string out;
  out.reserve(input.questions.size() * kBytesPerQuestion);
  if (byteOrderMark) out += "\xEF\xBB\xBF";
  out += kHeader;
  for (const ReportQuestion& q : input.questions) {
    std::string question = std::to_string(q.number) + ",";
    Cell(ShownText(q.record.Text), &question);
    std::string voters = std::to_string(q.record.VoterCount);
    // What follows the voters on every row of the question.
    std::string origin = "," + Iso8601(q.record.Created) + ",";
    if (!(q.record.Flags & kAnonymous)) Cell(ShownText(q.record.Creator), &origin);
    std::vector<ShownAnswer> answers = ShownAnswers(q.record);
    if (answers.empty()) out += question + ",,,,," + voters + origin + "\r\n";
    for (size_t i = 0; i < answers.size(); ++i) {
      out += question + "," + std::to_string(i + 1) + ",";
      Cell(answers[i].text, &out);
      // Appended piece by piece: GCC 12 warns of an overlap in "," + std::string&&.
      for (const std::string& number : {std::to_string(answers[i].votes), std::to_string(answers[i].percent), voters}) {
        out += ',';
        out += number;
      }
      out += origin;
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace report
