// Texts from outside the door on other callers' screens: a caller's name from the
// drop file, and question records put together here from the published offsets
// with bytes a terminal would act on, or with an answer count past their layout.
// The real binary over a pipe and a socket; the bytes sent are checked one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::kPause;
using harness::Line;
using harness::TempDir;
using testrec::Question;
using testtext::Count;

constexpr char kInvalid[] = "That is not a valid response.";

// Sets the viewer's window title, rings the bell and asks the viewer's terminal to
// answer with bytes of its own.
const std::string kEvilName = "Evil\x1b]2;PWN\x07Guy\x1b[5n";
const std::string kEvilNameShown = "Evil]2;PWNGuy[5n";

// The control bytes among what the door sent that are not its own, as "\xNN" each:
// the door's own are CR, LF, form feed, Backspace, an ESC that opens a colour or
// cursor sequence (ESC [ digits and semicolons, then m, H, J or K), and on a socket
// the telnet commands (IAC, and the option after WILL, WONT, DO, DONT).
std::string StrayControls(std::string_view sent) {
  auto in = [](const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; };
  std::string stray;
  for (size_t i = 0; i < sent.size(); ++i) {
    uint8_t c = uint8_t(sent[i]);
    if (c == 0xFF) {
      if (i + 1 < sent.size() && uint8_t(sent[i + 1]) >= 0xFB && uint8_t(sent[i + 1]) <= 0xFE) ++i;
      ++i;
      continue;
    }
    if (c == 0x1B) {
      size_t j = i + 1;
      if (j < sent.size() && sent[j] == '[') {
        for (++j; j < sent.size() && in("0123456789;", sent[j]); ++j) {}
        if (j < sent.size() && in("mHJK", sent[j])) {
          i = j;
          continue;
        }
      }
    } else if (c >= 32 && c != 127) {
      continue;
    } else if (in("\r\n\f\b", char(c))) {
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    stray += hex;
  }
  return stray;
}

// Bytes as a failure message can show them.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (uint8_t(c) >= 32 && uint8_t(c) < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", uint8_t(c));
      out += hex;
    }
  }
  return out;
}

// A text the door sends, and the keys typed once it has come.
using Steps = std::vector<std::pair<std::string, std::string>>;

// One session over the line: each step waits for its text, then types its keys;
// the last step's keys should end the door. Returns all bytes sent on the line.
std::string Session(const TempDir& dir, const Caller& caller, Line line, const Steps& steps) {
  if (line == Line::kSocket)
    dir.Write("DOOR32.SYS", harness::Door32Sys(caller));
  else
    dir.Write("DOOR.SYS", harness::DoorSys(caller));
  Door door(dir);
  door.Start({"-NAD"}, line);
  for (const auto& [text, keys] : steps) {
    if (!door.WaitFor(text)) {
      ADD_FAILURE() << "no \"" << text << "\"";
      return door.Sent();
    }
    door.Type(keys);
  }
  EXPECT_EQ(door.Wait(), 0);
  return door.Sent();
}

// A caller whose drop-file name carries terminal commands posts a question; the
// name is stored without them, and reaches the sysop's vote screen and another
// caller's results screen as its printable bytes alone, over a pipe and a socket.
TEST(OutsideTextE2eTest, CallersNameFromTheDropFileReachesNoScreenAsCommands) {
  TempDir dir;
  // The sysop of a DOOR32.SYS session is named by the configuration.
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "SysopName Sam Sysop\r\n");
  Session(dir, {.name = kEvilName, .alias = kEvilName}, Line::kPipe,
          {{kMenuPrompt, "A"}, {"Add A Question", "N1NBest pizza?\rMargherita\rFunghi\r\rYNY"}, {kMenuPrompt, "Q"}});
  std::string file = dir.Read("BALLOTRA.QST").value_or("");
  ASSERT_EQ(file.size(), 610u);
  EXPECT_EQ(file.substr(570, 36), kEvilNameShown + std::string(36 - kEvilNameShown.size(), '\0'));

  struct Case {
    const char* what;
    Line line;
    std::string voter;
  } cases[] = {{"pipe", Line::kPipe, "Pia Pipe"}, {"socket", Line::kSocket, "Sue Socket"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sysopSaw = Session(dir, {.name = "Sam Sysop"}, c.line,
                                   {{kMenuPrompt, "V"}, {"Enter answer number", "Q\r"}, {kMenuPrompt, "Q"}});
    EXPECT_NE(sysopSaw.find("(" + kEvilNameShown + ")"), std::string::npos) << Visible(sysopSaw);
    EXPECT_EQ(StrayControls(sysopSaw), "");

    std::string voterSaw = Session(dir, {.name = c.voter}, c.line,
                                   {{kMenuPrompt, "V"},
                                    {"Enter answer number", "1\r"},
                                    {"PEOPLE WHO VOTED", ""},
                                    {kPause, "\r"},
                                    {kPause, "\r"},
                                    {kMenuPrompt, "Q"}});
    EXPECT_NE(voterSaw.find("created by " + kEvilNameShown + " on "), std::string::npos) << Visible(voterSaw);
    EXPECT_EQ(StrayControls(voterSaw), "");
    for (const std::string& injected : {std::string("\x1b]"), std::string("\x07"), std::string("\x1b[5n")}) {
      EXPECT_EQ(sysopSaw.find(injected), std::string::npos);
      EXPECT_EQ(voterSaw.find(injected), std::string::npos);
    }
  }
}

// A damaged or hand-edited question file: its texts hold control bytes between
// CP437 ones. Every screen that shows them sends the CP437 bytes and none of the
// control bytes, and looking leaves the file as it was.
TEST(OutsideTextE2eTest, ControlBytesInTheQuestionFileReachNoScreen) {
  const std::string text = "Bad\x01\x07 text\x1b[5n \xB3\xDB\x7f?";
  const std::string textShown = "Bad text[5n \xB3\xDB?";
  const std::string creator =
      "Cre\x1b]2;X\x07"
      "ator \xB3";
  const std::string creatorShown = "Cre]2;Xator \xB3";
  const std::vector<std::string> lines = {"One\x01\x7f \xDB", "more\x07\x1b", "Two\x1b[6n", "\x10\x1f\x06\x02"};
  const std::vector<std::string> linesShown = {"One \xDB", "more", "Two[6n"};
  // The sysop has voted on the first question (so that he can change it) and not
  // on the second (so that he can vote on it); nobody has, on the second, so its
  // results are the short screen.
  Question q{.text = text,
             .lines = lines,
             .answerCount = 2,
             .votes = {1, 0},
             .voters = 1,
             .flags = 0,
             .creator = creator,
             .created = 1700000000};
  Question unvoted = q;
  unvoted.votes = {0, 0};
  unvoted.voters = 0;
  const std::string questions = q.Bytes() + unvoted.Bytes();
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "ViewUnanswered Yes\r\n");
  dir.Write("BALLOTRA.QST", questions);
  dir.Write("BALLOTRA.USR", testrec::UserBytes("Sam Sysop", {{0, 0x0001}}));

  struct Case {
    const char* what;
    Steps steps;            // from the main menu back to it
    int texts;              // times the question text is shown: list entries, screens
    bool answers, creator;  // shown besides it
  };
  // clang-format off
  const Case cases[] = {
      {"vote screen", {{kMenuPrompt, "V"}, {"Enter answer number", "Q\r"}}, 1, true, true},
      {"chooser and vote screen",
       {{kMenuPrompt, "I"}, {"Vote On A Question", "1"}, {"Enter answer number", "Q\r"}}, 2, true, true},
      {"chooser and change screen",
       {{kMenuPrompt, "C"}, {"Change A Vote", "1"}, {"Enter answer number", "Q\r"}}, 2, true, false},
      {"results, with votes and without",
       {{kMenuPrompt, "R"}, {"to stop :", "\r"}, {kPause, "\r"}, {kPause, "\r"}}, 2, true, true},
      {"chooser and editor",
       {{kMenuPrompt, "E"}, {"Edit A Question", "1"}, {"[D]one: ", "D\r"}, {"Edit A Question", "Q"}}, 5, true, true},
      {"chooser and delete confirmation",
       {{kMenuPrompt, "D"}, {"Delete A Question", "1"}, {"[N]o? ", "N"}, {"Delete", "Q"}}, 5, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Steps steps = c.steps;
    steps.push_back({kMenuPrompt, "Q"});
    std::string sent = Session(dir, {.name = "Sam Sysop"}, Line::kPipe, steps);
    EXPECT_EQ(StrayControls(sent), "");
    EXPECT_EQ(Count(sent, textShown), c.texts) << Visible(sent);
    if (c.answers) {
      for (const std::string& line : linesShown) EXPECT_NE(sent.find(line), std::string::npos) << Visible(line);
    }
    if (c.creator) {
      EXPECT_NE(sent.find(creatorShown), std::string::npos) << Visible(sent);
    }
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), questions) << "looking changes no question";
  }
}

// A two-line question whose stored count is 15: every list shows the seven answers
// the layout holds, and answer 8 is refused wherever an answer is chosen by number.
TEST(OutsideTextE2eTest, AnswerCountPastTheLayoutShowsSevenAnswers) {
  Question q{.text = "Damaged count",
             .lines = {},
             .answerCount = 15,
             .votes = std::vector<uint16_t>(15, 1),
             .voters = 1,
             .flags = 0,
             .creator = "Someone Else",
             .created = 1700000000};
  for (int i = 1; i <= 15; ++i) q.lines.push_back("Line " + std::to_string(i));
  const std::string questions = q.Bytes();
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "ViewUnanswered Yes\r\n");
  dir.Write("BALLOTRA.QST", questions);
  Caller plain{.name = "Sam Sysop", .graphics = "NG"};

  std::string voting = Session(dir, plain, Line::kPipe,
                               {{kMenuPrompt, "V"},
                                {"Enter answer number", "8\r"},
                                {kInvalid, "\r"},
                                {"Enter answer number", "Q\r"},
                                {kMenuPrompt, "Q"}});
  EXPECT_NE(voting.find(" 7. Line 13"), std::string::npos) << Visible(voting);
  EXPECT_NE(voting.find("    Line 14"), std::string::npos) << Visible(voting);
  EXPECT_EQ(voting.find(" 8. "), std::string::npos) << Visible(voting);
  EXPECT_EQ(voting.find("Line 15"), std::string::npos) << Visible(voting);

  std::string results =
      Session(dir, plain, Line::kPipe, {{kMenuPrompt, "R"}, {"to stop :", "\r"}, {kPause, "\r"}, {kMenuPrompt, "Q"}});
  EXPECT_EQ(Count(results, "100%"), 7u) << Visible(results);
  EXPECT_EQ(results.find("Line 15"), std::string::npos) << Visible(results);

  std::string editing = Session(dir, plain, Line::kPipe,
                                {{kMenuPrompt, "E"},
                                 {"Edit A Question", "1"},
                                 {"[D]one: ", "8\r"},
                                 {kInvalid, "\r"},
                                 {"[D]one: ", "E\r"},
                                 {"Which answer to erase or [Q]uit: ", "8\r"},
                                 {"[D]one: ", "D\r"},
                                 {"Edit A Question", "Q"},
                                 {kMenuPrompt, "Q"}});
  EXPECT_NE(editing.find(" 7) Line 13"), std::string::npos) << Visible(editing);
  EXPECT_EQ(editing.find(" 8) "), std::string::npos) << Visible(editing);
  EXPECT_EQ(editing.find("Line 15"), std::string::npos) << Visible(editing);
  EXPECT_EQ(editing.find("Are you sure?"), std::string::npos) << "answer 8 is no answer to erase";
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), questions);
}

}  // namespace
