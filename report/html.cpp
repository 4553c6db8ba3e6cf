// One page that needs nothing beside it: the style inline, no script, no image,
// no font or link to fetch, so it can be copied anywhere and opened offline.
#include <string>
#include <string_view>

#include "report/formats.h"
#include "report/shown.h"
#include "voting/voting.h"

namespace report {
namespace {

constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

constexpr char kStyle[] = R"(<style>
body{font-family:system-ui,sans-serif;margin:0 auto;padding:1em;max-width:46em;color:#222;background:#fafafa}
h1{font-size:1.5em;margin:0 0 .2em}
.generated{color:#666;margin:0 0 1.5em}
section{background:#fff;border:1px solid #ddd;border-radius:6px;padding:.8em 1em;margin:0 0 1.2em}
h2{font-size:1.15em;margin:0 0 .3em;overflow-wrap:anywhere}
.created,.voters,.none{color:#555;margin:.3em 0}
table{width:100%;border-collapse:collapse}
th,td{padding:.25em .4em;text-align:left;vertical-align:top}
th{font-weight:600;border-bottom:1px solid #ccc}
td.answer{overflow-wrap:anywhere}
td.votes,td.percent,th.votes,th.percent{text-align:right;white-space:nowrap;width:1%}
td.graph{width:35%}
.bar{height:1em;background:#2a7ab0;border-radius:2px}
@media (max-width:30em){
body{padding:.5em}
table,thead,tbody{display:block}
tr{display:grid;grid-template-columns:minmax(4.5em,max-content) minmax(4.5em,max-content) 1fr;align-items:center}
tbody tr{border-top:1px solid #eee}
th:first-child,td.answer{grid-column:1/-1}
th:first-child{border-bottom:0}
td.votes,td.percent,th.votes,th.percent,td.graph{width:auto}
}
</style>
</head>
<body>
)";

constexpr char kColumns[] =
    "<table>\n<thead><tr><th>Response</th><th class=\"votes\">Votes</th><th class=\"percent\">Percent</th>"
    "<th>Graph</th></tr></thead>\n<tbody>\n";

// Every text from the data files goes through here: callers type them, so each
// character that could open a tag or leave an attribute is written as an entity.
void Escaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default:
        *out += c;
    }
  }
}

// "2023-11-14 22:13 UTC" in a <time> element that carries the full ISO form.
void Date(int64_t seconds, std::string* out) {
  std::string iso = Iso8601(seconds);
  *out += "<time datetime=\"" + iso + "\">" + iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC</time>";
}

// The board's name, where the configuration gives one, in the page's title.
void Title(const std::string& systemName, std::string* out) {
  const std::string board = ShownSystemName(systemName);
  if (!board.empty()) {
    Escaped(board, out);
    *out += ": poll results";
  } else {
    *out += "Poll results";
  }
}

void Question(const ReportQuestion& q, std::string* out) {
  const QuestionRecord& r = q.record;
  *out += "<section id=\"q" + std::to_string(q.number) + "\">\n<h2>" + std::to_string(q.number) + ". ";
  Escaped(ShownText(r.Text), out);
  *out += "</h2>\n<p class=\"created\">Created ";
  if (!(r.Flags & kAnonymous)) {
    *out += "by ";
    Escaped(ShownText(r.Creator), out);
    *out += " ";
  }
  *out += "on ";
  Date(r.Created, out);
  *out += "</p>\n";

  *out += kColumns;
  for (const ShownAnswer& a : ShownAnswers(r)) {
    *out += "<tr><td class=\"answer\">";
    Escaped(a.text, out);
    // The door's blocks as a share of the cell, with no rounding of its own.
    *out += "</td><td class=\"votes\">" + std::to_string(a.votes) + "</td><td class=\"percent\">" +
            std::to_string(a.percent) + "%</td><td class=\"graph\"><div class=\"bar\" style=\"width:calc(" +
            std::to_string(a.bar) + " * 100% / " + std::to_string(kFullResultsBar) + ")\"></div></td></tr>\n";
  }
  *out += "</tbody>\n</table>\n";
  if (r.VoterCount == 0) *out += "<p class=\"none\">Nobody has voted on this question yet.</p>\n";
  *out += "<p class=\"voters\">People who voted: " + std::to_string(r.VoterCount) + "</p>\n";
  if (!q.gid.empty()) {
    *out += "<p class=\"voters\">Boards counted: " + std::to_string(q.boards) + ", posted on ";
    Escaped(ShownText(q.originName), out);
    *out += " (";
    Escaped(q.origin, out);
    *out += ")</p>\n";
  }
  *out += "</section>\n";
}

}  // namespace

std::string RenderHtml(const ReportInput& input) {
  std::string out;
  out.reserve(input.questions.size() * kBytesPerQuestion);
  out += kHead;
  out += "<title>";
  Title(input.systemName, &out);
  out += "</title>\n";
  out += kStyle;
  out += "<h1>";
  Title(input.systemName, &out);
  out += "</h1>\n<p class=\"generated\">As of ";
  Date(int64_t(input.generated), &out);
  out += "</p>\n";
  if (input.questions.empty()) out += "<p class=\"none\">There are no questions.</p>\n";
  for (const ReportQuestion& q : input.questions) Question(q, &out);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
