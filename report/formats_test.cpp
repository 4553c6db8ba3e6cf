// The page, the JSON and the CSV, from records put together at their published
// offsets. The page is also opened in a real browser, and the JSON parsed back by
// a strict parser, so what is checked is what a reader of them gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "records/records.h"
#include "report/formats.h"
#include "report/shown.h"
#include "testing/door_test.h"
#include "testing/record_bytes.h"
#include "voting/voting.h"

namespace {

using testrec::kAdd;
using testrec::kAnon;
using testrec::kForced;
using testrec::kKeep;
using testrec::kMulti;
using testrec::kOneLine;

report::ReportQuestion Shown(int number, const testrec::Question& q) {
  std::string bytes = q.Bytes();
  report::ReportQuestion shown;
  shown.number = number;
  DecodeQuestion(reinterpret_cast<const uint8_t*>(bytes.data()), &shown.record);
  return shown;
}

report::ReportInput Input(std::vector<report::ReportQuestion> questions) {
  report::ReportInput input;
  input.questions = std::move(questions);
  input.generated = 1700000000;  // 2023-11-14T22:13:20Z
  return input;
}

// A question with just the text set, to see what a format makes of one text.
testrec::Question WithText(const std::string& text) {
  testrec::Question q;
  q.text = text;
  return q;
}

// Seven voters: 4, 2 and 1 of them, so the door's percentages are 57, 28 and 14
// (cut, not rounded).
testrec::Question Colours() { return testrec::Question{}; }

// Two-line answers, anonymous, several answers allowed, 3 voters.
testrec::Question TwoLine() {
  testrec::Question q;
  q.text = "Where do you call from?";
  q.lines = {"North", "of the river", "South", ""};
  q.answerCount = 2;
  q.votes = {3, 1};
  q.voters = 3;
  q.flags = kAnon | kMulti | kForced;
  q.creator = "Hidden Person";
  q.created = 951782400;  // 2000-02-29T00:00:00Z
  return q;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/report_test.XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const char* name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

TEST(ShownTest, DatesAreIso8601InUtcAcrossTheWholeRangeOfCreated) {
  struct Case {
    int64_t seconds;
    const char* iso;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},         {1700000000, "2023-11-14T22:13:20Z"}, {951782400, "2000-02-29T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"}, {-1, "1969-12-31T23:59:59Z"},         {INT32_MIN, "1901-12-13T20:45:52Z"},
      {INT32_MAX, "2038-01-19T03:14:07Z"}, {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::Iso8601(c.seconds), c.iso) << c.seconds;
}

// Every format takes texts the same way: CP437 as Unicode, the bytes a terminal
// acts on left out, colour descriptions gone as on the door's screen.
TEST(ShownTest, TextsAreWhatTheScreenShowsInUtf8) {
  struct Case {
    std::string field, shown;
  } cases[] = {
      {"Caf\x82 \xDB\xB0 \xE1", "Caf\u00e9 \u2588\u2591 \u00df"},
      {"bell\x07 esc\x1B[2J del\x7F end", "bell esc[2J del end"},
      {"A`bright red`B`white`C", "ABC"},
      {"open `red never closed", "open "},
      {"last`", "last"},
      {std::string("cut\0behind", 10), "cut"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::ShownText(c.field), c.shown) << c.field;
  // A prefix code, when one is set, takes the byte after it along, as on the screen.
  kitControl.colourPrefix = '|';
  EXPECT_EQ(report::ShownText("a|Ab`red`c"), "abc");
  kitControl.colourPrefix = 0;
}

TEST(HtmlTest, EveryTextFromTheFilesIsEscaped) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"Tom & Jerry's", "Tom &amp; Jerry&#39;s"},
      {"&amp; stays text", "&amp;amp; stays text"},
      {"Na\x8Fve \x9C", "Na\u00c5ve \u00a3"},
  };
  for (const Case& c : cases) {
    // In each place a text from the files goes: the question, an answer line of
    // either layout, the creator.
    testrec::Question one = WithText(c.text);
    one.lines = {c.text, "Green"};
    one.creator = c.text;
    testrec::Question two = TwoLine();
    two.flags = 0;
    two.lines = {"First", c.text};
    std::string page = report::RenderHtml(Input({Shown(1, one), Shown(2, two)}));
    EXPECT_NE(page.find("<h2>1. " + c.shown + "</h2>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td class=\"answer\">" + c.shown + "</td>"), std::string::npos) << c.text;
    EXPECT_NE(page.find("Created by " + c.shown + " on"), std::string::npos) << c.text;
    EXPECT_NE(page.find("<td class=\"answer\">First " + c.shown + "</td>"), std::string::npos) << c.text;
    if (c.text.find('<') != std::string::npos) {
      EXPECT_EQ(page.find(c.text), std::string::npos) << c.text;
    }
  }
}

// SystemName, as the configuration gives it, in the tab's title and the heading; a
// board without one has the page's own.
TEST(HtmlTest, TheBoardsNameTitlesThePage) {
  struct Case {
    std::string systemName, title;
  } cases[] = {
      {"", "Poll results"},
      {"The Demo Board", "The Demo Board: poll results"},
      {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;: poll results"},
      {"Tom & Jerry's \"BBS\"", "Tom &amp; Jerry&#39;s &quot;BBS&quot;: poll results"},
      {"Caf\x82 \xB0\xB1\xB2", "Caf\u00e9 \u2591\u2592\u2593: poll results"},
      {"`bright red`Red Board`white` ", "Red Board: poll results"},
      {"\x07\x1B", "Poll results"},
      {"`blue`   ", "Poll results"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemName);
    report::ReportInput input = Input({Shown(1, Colours())});
    input.systemName = c.systemName;
    std::string page = report::RenderHtml(input);
    EXPECT_NE(page.find("<title>" + c.title + "</title>\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<body>\n<h1>" + c.title + "</h1>\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
  }
}

TEST(HtmlTest, PageHoldsTheNumbersTheDoorShowsAndNothingToFetch) {
  testrec::Question none = WithText("Nobody yet?");
  none.votes = {0, 0, 0}, none.voters = 0;
  testrec::Question damaged = WithText("More votes than voters");
  damaged.votes = {9, 1, 0}, damaged.voters = 2;
  std::string page =
      report::RenderHtml(Input({Shown(1, Colours()), Shown(4, TwoLine()), Shown(7, none), Shown(9, damaged)}));

  for (const char* part : {"<meta charset=\"utf-8\">", "<meta name=\"viewport\" content=\"width=device-width",
                           "<time datetime=\"2023-11-14T22:13:20Z\">2023-11-14 22:13 UTC</time>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  for (const char* absent : {"<script", "<link", "<img", "src=", "href=", "url(", "@import"})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;

  const char* rows[] = {
      "<td class=\"answer\">Red</td><td class=\"votes\">4</td><td class=\"percent\">57%</td>"
      "<td class=\"graph\"><div class=\"bar\" style=\"width:calc(31 * 100% / 31)\"></div></td>",
      "<td class=\"answer\">Green</td><td class=\"votes\">2</td><td class=\"percent\">28%</td>",
      "<td class=\"answer\">Blue</td><td class=\"votes\">1</td><td class=\"percent\">14%</td>",
      // Two-line layout: both lines of an answer in one cell as one line; 1 of 3 is 33.
      "<td class=\"answer\">North of the river</td><td class=\"votes\">3</td><td class=\"percent\">100%</td>",
      "<td class=\"answer\">South</td><td class=\"votes\">1</td><td class=\"percent\">33%</td>",
      // 9 votes of 2 voters: the percentage as the door computes it, the bar no wider than full.
      "<td class=\"votes\">9</td><td class=\"percent\">450%</td><td class=\"graph\"><div class=\"bar\" "
      "style=\"width:calc(31 * 100% / 31)\"></div>",
  };
  for (const char* row : rows) EXPECT_NE(page.find(row), std::string::npos) << row;

  EXPECT_NE(page.find("<h2>1. Best colour?</h2>\n<p class=\"created\">Created by Sam Sysop on <time "
                      "datetime=\"2023-11-14T22:13:20Z\">"),
            std::string::npos);
  // Anonymous: the date, no creator.
  EXPECT_NE(page.find("<h2>4. Where do you call from?</h2>\n<p class=\"created\">Created on <time "
                      "datetime=\"2000-02-29T00:00:00Z\">2000-02-29 00:00 UTC</time>"),
            std::string::npos);
  EXPECT_EQ(page.find("Hidden Person"), std::string::npos);
  EXPECT_NE(page.find("People who voted: 7</p>"), std::string::npos);
  EXPECT_NE(page.find("People who voted: 3</p>"), std::string::npos);
  EXPECT_NE(page.find("<h2>7. Nobody yet?</h2>"), std::string::npos);
  EXPECT_NE(page.find("Nobody has voted on this question yet.</p>\n<p class=\"voters\">People who voted: 0</p>"),
            std::string::npos);
  // Only one question without voters.
  EXPECT_EQ(page.find("Nobody has voted"), page.rfind("Nobody has voted"));

  EXPECT_NE(report::RenderHtml(Input({})).find("There are no questions."), std::string::npos);
}

// The style of each bar on the page, in order.
std::vector<std::string> PageBars(const std::string& page) {
  std::vector<std::string> bars;
  const std::string open = "<div class=\"bar\" style=\"";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    bars.push_back(page.substr(at, page.find('"', at) - at));
  }
  return bars;
}

std::string BarStyle(int blocks) { return "width:calc(" + std::to_string(blocks) + " * 100% / 31)"; }

// A question of answers A0, A1, ... with these votes.
testrec::Question Tally(uint16_t voters, const std::vector<uint16_t>& votes, bool twoLine) {
  testrec::Question q =
      testrec::BlankQuestion{.text = "Tally", .voters = voters, .flags = uint8_t(twoLine ? 0 : kOneLine)};
  for (size_t i = 0; i < votes.size(); ++i) {
    q.lines.push_back("A" + std::to_string(i));
    if (twoLine) q.lines.push_back("second");
  }
  q.answerCount = int(votes.size());
  q.votes = votes;
  return q;
}

// The page's bars against the door's own results screen, drawn here for a plain
// terminal, whose bar is a row of '=' out of 31.
class HtmlBarsTest : public DoorTest {
 protected:
  std::vector<int> ScreenBars(const QuestionRecord& record) {
    fake.TakeLineOutput();
    DrawResults(record);
    std::string screen = fake.TakeLineOutput();
    std::vector<int> bars;
    for (size_t at = screen.find("%     "); at != std::string::npos; at = screen.find("%     ", at)) {
      size_t end = screen.find("\n\r", at);
      bars.push_back(int(std::count(screen.begin() + long(at), screen.begin() + long(end), '=')));
      at = end;
    }
    return bars;
  }
};

// The door's rule: votes × 100 / voters, cut, then that percentage × 31 over the
// largest one, cut.
TEST_F(HtmlBarsTest, BarsAreTheDoorsRelativeToTheLeader) {
  struct Case {
    const char* what;
    uint16_t voters;
    std::vector<uint16_t> votes;
    std::vector<int> blocks;
    bool twoLine = false;
  } cases[] = {
      {"the leader full, the others their share of its percentage", 7, {4, 2, 1}, {31, 15, 7}},
      {"a tie at the top", 7, {3, 3, 1}, {31, 31, 10}},
      {"percentages that tie though the votes differ", 10000, {101, 100}, {31, 31}},
      {"a single vote", 1, {0, 1, 0}, {0, 31, 0}},
      {"a single vote of many is under 1%", 200, {1, 199}, {0, 31}},
      {"answers with 0 of many", 1000, {0, 1000, 0}, {0, 31, 0}},
      {"no answer reaches 1%", 300, {1, 1}, {0, 0}},
      {"more votes than voters", 2, {9, 1, 0}, {31, 3, 0}},
      {"65535 votes do not wrap", 65535, {65535, 32767}, {31, 15}},
      {"two-line answers", 3, {2, 1}, {31, 15}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    report::ReportQuestion q = Shown(1, Tally(c.voters, c.votes, c.twoLine));
    EXPECT_EQ(ScreenBars(q.record), c.blocks);
    std::vector<std::string> styles;
    for (int blocks : c.blocks) styles.push_back(BarStyle(blocks));
    EXPECT_EQ(PageBars(report::RenderHtml(Input({q}))), styles);
  }
  // Nobody voted: the door draws no bars; the page's are empty.
  report::ReportQuestion none = Shown(1, Tally(0, {0, 0}, false));
  EXPECT_EQ(ScreenBars(none.record), std::vector<int>{});
  EXPECT_EQ(PageBars(report::RenderHtml(Input({none}))), (std::vector<std::string>{BarStyle(0), BarStyle(0)}));
}

// The PNG's signature and the width and height of its IHDR chunk.
bool IsPng(const std::string& png, uint32_t width, uint32_t height) {
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  return png.size() > 100 && png.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && png.compare(12, 4, "IHDR") == 0 &&
         u32(16) == width && u32(20) == height && png.find("IDAT") != std::string::npos;
}

TEST(HtmlTest, HostileTextsStayTextInABrowser) {
  if (!Have("chromium")) GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh installs it)";
  testrec::Question hostile = WithText("<script>alert(1)</script>");
  hostile.lines = {"\"><img src=x onerror=alert(1)>", "<b>bold</b>", "Blue"};
  hostile.creator = "<script>document.title='x'</script>";
  report::ReportInput input = Input({Shown(1, hostile), Shown(2, TwoLine())});
  input.systemName = "</title><script>alert(1)</script>";
  ScratchDir dir;
  std::filesystem::path page = dir.Write("polls.html", report::RenderHtml(input));
  std::string browser = "timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                        (dir.path() / "profile").string() + " --window-size=412,915 ";

  // A phone-sized window; what it drew must be a real image of that size.
  std::filesystem::path shot = dir.path() / "shot.png";
  Output(browser + "--screenshot=" + shot.string() + " file://" + page.string() + " >/dev/null 2>&1");
  EXPECT_TRUE(IsPng(Slurp(shot), 412, 915)) << "no screenshot";

  // The DOM after parsing: the browser made no element of the texts, and shows them
  // as typed (a text node serialises < > & as entities, quotes as they are).
  std::string dom = Output(browser + "--dump-dom file://" + page.string() + " 2>/dev/null");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  for (const char* absent : {"<script", "<img", "<b>", "onerror=alert(1)>"})
    EXPECT_EQ(dom.find(absent), std::string::npos) << absent;
  for (const char* text :
       {"<h2>1. &lt;script&gt;alert(1)&lt;/script&gt;</h2>", "\"&gt;&lt;img src=x onerror=alert(1)&gt;",
        "&lt;b&gt;bold&lt;/b&gt;", "Created by &lt;script&gt;document.title='x'&lt;/script&gt; on",
        "<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;: poll results</title>",
        "<h1>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;: poll results</h1>", "<td class=\"percent\">57%</td>",
        "style=\"width:calc(31 * 100% / 31)\"", "<td class=\"votes\">3</td><td class=\"percent\">100%</td>",
        "People who voted: 7", "People who voted: 3"})
    EXPECT_NE(dom.find(text), std::string::npos) << text;
}

// The page as an iframe's srcdoc, whose own viewport is `width` CSS pixels wide:
// a headless window is never narrower than 500, wider than a phone.
std::string InFrame(const std::string& page, int width, const std::string& measure) {
  std::string attribute;
  for (char c : page) attribute += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
  return "<!DOCTYPE html>\n<html><body style=\"margin:0\"><iframe id=\"f\" style=\"border:0;width:" +
         std::to_string(width) + "px;height:900px\" srcdoc=\"" + attribute + "\"></iframe>\n<script>f.onload=()=>{" +
         measure + "}</script></body></html>\n";
}

// What a reader sees: each bar's width as the browser lays it out, over its cell's,
// in 31sts of the cell; and where each answer's text and its bar are. On a phone the
// text takes the row's whole width and the bar goes below it; on a desktop they
// share a line, as before.
TEST(HtmlTest, ABrowserDrawsTheDoorsBars) {
  if (!Have("chromium")) GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh installs it)";
  testrec::Question q = Tally(7, {4, 2, 1, 0}, false);
  q.lines[0] = "A full screen editor, for when you can see what you write";
  const std::string page = report::RenderHtml(Input({Shown(1, q)}));
  // The page has no script; this one, in the page around it, writes the measures
  // into that page's DOM.
  const std::string measure =
      "const doc=f.contentDocument,d=document.body.dataset;d.width=f.contentWindow.innerWidth;"
      "d.blocks=[...doc.querySelectorAll('.bar')].map(b=>Math.round("
      "31*b.getBoundingClientRect().width/parseFloat(getComputedStyle(b.parentElement).width))).join(' ');"
      "d.layout=[...doc.querySelectorAll('tbody tr')].map(r=>{"
      "const row=r.getBoundingClientRect(),text=r.querySelector('.answer').getBoundingClientRect(),"
      "bar=r.querySelector('.bar').getBoundingClientRect();"
      "return (Math.abs(text.width-row.width)<1?'whole':'part')+'/'+(bar.top>=text.bottom-0.5?'below':'beside')"
      "}).join(' ')";
  ScratchDir dir;
  struct Case {
    int width;
    const char* layout;
  } cases[] = {
      {412, "whole/below whole/below whole/below whole/below"},
      {320, "whole/below whole/below whole/below whole/below"},
      {1280, "part/beside part/beside part/beside part/beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::filesystem::path file = dir.Write("bars.html", InFrame(page, c.width, measure));
    std::string dom = Output("timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                             (dir.path() / "profile").string() + " --window-size=1280,1000 --dump-dom file://" +
                             file.string() + " 2>/dev/null");
    EXPECT_NE(dom.find("data-width=\"" + std::to_string(c.width) + "\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-blocks=\"31 15 7 0\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-layout=\"" + std::string(c.layout) + "\""), std::string::npos) << dom;
  }
}

TEST(JsonTest, ParsesBackStrictlyToTheQuestions) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  testrec::Question quoted = WithText("Say \"hi\" \\ back\x82");
  quoted.lines = {"a\"b", "c\\d"};
  quoted.answerCount = 2;
  quoted.votes = {1, 0};
  quoted.voters = 1;
  quoted.flags = kOneLine | kAdd | kKeep;
  quoted.created = -1;
  testrec::Question empty = testrec::BlankQuestion{.text = "No answers left", .flags = kOneLine};
  report::ReportInput input = Input({Shown(1, Colours()), Shown(3, TwoLine()), Shown(5, quoted), Shown(6, empty)});
  input.systemName = "The \"Q\" \\ Board\x82";
  ScratchDir dir;
  std::filesystem::path json = dir.Write("polls.json", report::RenderJson(input));
  // json.loads refuses control characters in strings, trailing commas and bare words.
  auto parsed = [&](const std::filesystem::path& file) {
    return Output("python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True))' " +
                  file.string());
  };
  EXPECT_EQ(parsed(json),
            "{\"board\": \"The \\\"Q\\\" \\\\ Board\\u00e9\", \"generated\": \"2023-11-14T22:13:20Z\", "
            "\"questions\": ["
            "{\"anonymous\": false, \"answers\": [{\"number\": 1, \"percent\": 57, \"text\": \"Red\", \"votes\": 4}, "
            "{\"number\": 2, \"percent\": 28, \"text\": \"Green\", \"votes\": 2}, {\"number\": 3, \"percent\": 14, "
            "\"text\": \"Blue\", \"votes\": 1}], \"canAddAnswers\": false, \"created\": \"2023-11-14T22:13:20Z\", "
            "\"creator\": \"Sam Sysop\", \"forced\": false, \"multipleAnswers\": false, \"neverDelete\": false, "
            "\"number\": 1, \"text\": \"Best colour?\", \"voters\": 7}, "
            "{\"anonymous\": true, \"answers\": [{\"number\": 1, \"percent\": 100, \"text\": \"North of the river\", "
            "\"votes\": 3}, {\"number\": 2, \"percent\": 33, \"text\": \"South\", \"votes\": 1}], \"canAddAnswers\": "
            "false, \"created\": \"2000-02-29T00:00:00Z\", \"forced\": true, \"multipleAnswers\": true, "
            "\"neverDelete\": false, \"number\": 3, \"text\": \"Where do you call from?\", \"voters\": 3}, "
            "{\"anonymous\": false, \"answers\": [{\"number\": 1, \"percent\": 100, \"text\": \"a\\\"b\", \"votes\": "
            "1}, {\"number\": 2, \"percent\": 0, \"text\": \"c\\\\d\", \"votes\": 0}], \"canAddAnswers\": true, "
            "\"created\": \"1969-12-31T23:59:59Z\", \"creator\": \"Sam Sysop\", \"forced\": false, "
            "\"multipleAnswers\": false, \"neverDelete\": true, \"number\": 5, \"text\": \"Say \\\"hi\\\" \\\\ "
            "back\\u00e9\", \"voters\": 1}, "
            "{\"anonymous\": false, \"answers\": [], \"canAddAnswers\": false, \"created\": "
            "\"1970-01-01T00:00:00Z\", \"creator\": \"\", \"forced\": false, \"multipleAnswers\": false, "
            "\"neverDelete\": false, \"number\": 6, \"text\": \"No answers left\", \"voters\": 0}]}\n");

  // No questions, and no SystemName.
  EXPECT_EQ(parsed(dir.Write("none.json", report::RenderJson(Input({})))),
            "{\"board\": null, \"generated\": \"2023-11-14T22:13:20Z\", \"questions\": []}\n");
}

// The board is the configuration's SystemName as the page shows it, or null.
TEST(JsonTest, TheBoardIsItsShownNameOrNull) {
  struct Case {
    std::string systemName, board;
  } cases[] = {
      {"", "null"},
      {"The Demo Board", "\"The Demo Board\""},
      {"  `bright red`Red Board`white`  ", "\"Red Board\""},
      {"<b>&</b>", "\"<b>&</b>\""},  // JSON is no page: nothing to escape
      {"\x07`red`", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemName);
    report::ReportInput input = Input({});
    input.systemName = c.systemName;
    EXPECT_EQ(report::RenderJson(input),
              "{\n  \"board\": " + c.board + ",\n  \"generated\": \"2023-11-14T22:13:20Z\",\n  \"questions\": []\n}\n");
  }
}

// A two-line answer is one text in the page, the JSON and the CSV: its lines
// joined by one space, the first without the blanks at its end.
TEST(FormatsTest, TwoLineAnswersAreOneLine) {
  struct Case {
    std::string first, second, joined;
  } cases[] = {
      {"North", "of the river", "North of the river"},
      {"North      ", "of the river", "North of the river"},
      {"A full screen editor for when.", "you can see", "A full screen editor for when. you can see"},
      {"South   ", "", "South"},
      {"", "a second line only", "a second line only"},
      {"    ", "after a blank line", "after a blank line"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + "|" + c.second);
    testrec::Question q = TwoLine();
    q.lines = {c.first, c.second, "South", ""};
    report::ReportInput input = Input({Shown(3, q)});
    EXPECT_NE(report::RenderHtml(input).find("<td class=\"answer\">" + c.joined + "</td>"), std::string::npos);
    EXPECT_NE(report::RenderJson(input).find("{\"number\": 1, \"text\": \"" + c.joined + "\", \"votes\": 3,"),
              std::string::npos);
    EXPECT_NE(report::RenderCsv(input).find("\r\n3,Where do you call from?,1," + c.joined +
                                            ",3,100,3,2000-02-29T00:00:00Z,\r\n"),
              std::string::npos);
  }
}

TEST(CsvTest, CellsAreQuotedAndFormulasDefused) {
  struct Case {
    std::string text, cell;
  } cases[] = {
      {"Red", "Red"},        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"=1+1", "'=1+1"},     {"+1", "'+1"},
      {"-1", "'-1"},         {"@SUM(A1)", "'@SUM(A1)"},
      {"a,b", "\"a,b\""},    {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"x=1", "x=1"},        {"\x82t\x82", "\u00e9t\u00e9"},
      {"  =1+1", "'  =1+1"},  // a spreadsheet may trim the blanks first
  };
  for (const Case& c : cases) {
    testrec::Question q = WithText(c.text);
    q.lines = {c.text, "Two", "Three"};
    q.creator = c.text;
    std::string csv = report::RenderCsv(Input({Shown(2, q)}));
    std::string row = "2," + c.cell + ",1," + c.cell + ",4,57,7,2023-11-14T22:13:20Z," + c.cell + "\r\n";
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2),
              "question,question text,answer,answer text,votes,percent,voters,created,creator\r\n");
    EXPECT_NE(csv.find("\r\n" + row), std::string::npos) << csv;
  }
}

TEST(CsvTest, AByteOrderMarkOnlyWhenAskedFor) {
  const std::string plain = report::RenderCsv(Input({Shown(1, Colours())}));
  EXPECT_TRUE(plain.starts_with("question,")) << plain;
  EXPECT_EQ(report::RenderCsv(Input({Shown(1, Colours())}), true), "\xEF\xBB\xBF" + plain);
}

// created and creator come last, so a script that reads the first seven columns by
// place keeps working. An anonymous question's creator is an empty cell, as the
// page and the JSON leave it out.
TEST(CsvTest, ARowPerAnswerInBothLayouts) {
  testrec::Question empty = testrec::BlankQuestion{.text = "Emptied", .voters = 2, .flags = kOneLine};
  EXPECT_EQ(report::RenderCsv(Input({Shown(1, Colours()), Shown(3, TwoLine()), Shown(4, empty)})),
            "question,question text,answer,answer text,votes,percent,voters,created,creator\r\n"
            "1,Best colour?,1,Red,4,57,7,2023-11-14T22:13:20Z,Sam Sysop\r\n"
            "1,Best colour?,2,Green,2,28,7,2023-11-14T22:13:20Z,Sam Sysop\r\n"
            "1,Best colour?,3,Blue,1,14,7,2023-11-14T22:13:20Z,Sam Sysop\r\n"
            "3,Where do you call from?,1,North of the river,3,100,3,2000-02-29T00:00:00Z,\r\n"
            "3,Where do you call from?,2,South,1,33,3,2000-02-29T00:00:00Z,\r\n"
            "4,Emptied,,,,,2,1970-01-01T00:00:00Z,\r\n");
}

}  // namespace
