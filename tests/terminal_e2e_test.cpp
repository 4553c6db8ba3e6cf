// What the caller's terminal shows: screens that clear on terminals that take a
// form feed for a line feed, and code page 437 as UTF-8 for a caller whose
// terminal takes UTF-8, chosen by -UTF8, CallerUTF8 or a telnet client's
// terminal type. The real door over a pty and a socket.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal/screen_model.h"
#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/harness.h"

namespace {

using namespace std::string_literals;
using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::kPause;
using harness::Line;
using harness::TempDir;
using testtext::Count;

constexpr char kMenuEntry[] = "Vote on all new questions";
constexpr char kLogoVersion[] = "v3.2";

constexpr char kIac = '\xFF', kWill = '\xFB', kWont = '\xFC', kDo = '\xFD', kSb = '\xFA', kSe = '\xF0';
constexpr char kTtype = 24;
const std::string kDoTtype{kIac, kDo, kTtype};
const std::string kSendName{kIac, kSb, kTtype, 1, kIac, kSe};
std::string Is(std::string_view name) { return std::string{kIac, kSb, kTtype, 0} + std::string(name) + kIac + kSe; }

// The screen of a terminal that takes a form feed for a line feed, as xterm does.
struct Terminal {
  kit::ScreenModel screen;
  void Feed(std::string bytes) {
    for (char& c : bytes)
      if (c == '\f') c = '\n';
    screen.Feed(bytes);
  }
  bool Shows(std::string_view text) const {
    for (int row = 0; row < kit::ScreenModel::kRows; ++row)
      if (screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  }
};

// Whether bytes are all well-formed UTF-8 (nothing of code page 437 left raw).
bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    uint8_t b = uint8_t(bytes[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A host that puts its own output processing on the pty turns every LF into CR
// LF; a terminal of today scrolls on a form feed. Each screen must still start
// on a blank screen.
TEST(TerminalE2eTest, ScreensClearUnderAHostThatTurnsLfIntoCrLf) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", testrec::Question{}.Bytes());
  Door door(dir);
  door.Start({"-NAD"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(door.HostTurnsLfIntoCrLf());
  Terminal terminal;
  terminal.Feed(door.Take());
  ASSERT_TRUE(terminal.Shows(kMenuEntry));
  ASSERT_FALSE(terminal.Shows("Best colour?"));

  // The question, then its results, then the menu again: each on a clean screen
  // (the last word after the results goes below them).
  struct Step {
    const char* keys;
    const char* until;
    const char* shown;  // at the top of the screen
    const char* gone;   // of the screen before
  } steps[] = {
      {"V", "Enter answer number", "Best colour?", kMenuEntry},
      {"1\r", kPause, "Best colour?", "Enter answer number"},
      {"\r", kPause, "", ""},
      {"\r", kMenuPrompt, kLogoVersion, "You have voted on all the questions"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    door.Type(s.keys);
    ASSERT_TRUE(door.WaitFor(s.until));
    std::string bytes = door.Take();
    EXPECT_EQ(Count(bytes, "\n"), Count(bytes, "\r\n")) << "the host's CR LF was not in force";
    terminal.Feed(bytes);
    EXPECT_TRUE(terminal.Shows(s.until));
    if (*s.gone) {
      EXPECT_FALSE(terminal.Shows(s.gone)) << "the screen before scrolled up under this one";
    }
    if (*s.shown) {
      bool top = false;
      for (int row = 0; row < 3; ++row) top = top || terminal.screen.RowText(row).find(s.shown) != std::string::npos;
      EXPECT_TRUE(top) << "the screen starts at the top";
    }
  }
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  // Every form feed the kit clears with is followed by the ANSI clear.
  std::string all = door.Sent();
  EXPECT_GE(Count(all, "\f"), 3u);
  EXPECT_EQ(Count(all, "\f"), Count(all, "\f\033[2J\033[H"));
}

// A caller without ANSI keeps the bare form feed: the escape would be litter.
TEST(TerminalE2eTest, APlainCallerGetsTheFormFeedAlone) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({.graphics = "NG"}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find('\f'), std::string::npos);
  EXPECT_EQ(door.Sent().find('\033'), std::string::npos);
}

// A caller's cursor and function keys as his terminal sends them, through a host's
// pty or on a telnet socket: at the menu none opens what its letters name (Up is
// no A, F1 no O and P), and at an answer prompt none types anything.
TEST(TerminalE2eTest, CursorKeysNeitherRunCommandsNorType) {
  for (Line line : {Line::kPty, Line::kSocket}) {
    SCOPED_TRACE(line == Line::kPty ? "pty" : "telnet socket");
    TempDir dir;
    dir.Write(line == Line::kPty ? "DOOR.SYS" : "DOOR32.SYS",
              line == Line::kPty ? harness::DoorSys({}) : harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("BALLOTRA.QST", testrec::Question{}.Bytes());
    Door door(dir);
    door.Start({"-NAD"}, line);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    door.Take();
    // Up, Right, Left, Down, F1, Home, Insert, Ctrl+Up, then V.
    door.Type("\033[A\033[C\033[D\033[B\033OP\033[H\033[2~\033[1;5AV");
    ASSERT_TRUE(door.WaitFor("Enter answer number"));
    const std::string voting = door.Take();
    for (const char* head : {"Add A Question", "Change A Vote", "Delete A Question", "Vote On A Question"})
      EXPECT_EQ(voting.find(head), std::string::npos) << head;
    EXPECT_EQ(Count(voting, kMenuPrompt), 0u);
    door.Type("\033[A2\r");
    ASSERT_TRUE(door.WaitFor(kPause));
    const std::string answered = door.Take();
    EXPECT_TRUE(answered.starts_with("2\n\r")) << answered;
    EXPECT_EQ(answered.find("[A"), std::string::npos);
    EXPECT_EQ(answered.find("not a valid response"), std::string::npos);
    door.Type("\r");
    ASSERT_TRUE(harness::Play(door, {{"You have voted on all the questions", ""}, {kPause, "\r"}, {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_NE(door.Sent().find("You have voted on 1 question(s)"), std::string::npos);
  }
}

// -UTF8 wins over CallerUTF8 No: the menu's box and block characters arrive as
// UTF-8, and a question typed in UTF-8 lands in code page 437 in BALLOTRA.QST.
TEST(TerminalE2eTest, Utf8CallerOverStandardInputAndOutput) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "CallerUTF8 No\r\n");
  Door door(dir);
  door.Start({"-NAD", "-UTF8"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  std::string menu = door.Take();
  EXPECT_TRUE(IsUtf8(menu));
  EXPECT_NE(menu.find("\u2500\u2500\u2500"), std::string::npos) << "box characters";
  EXPECT_NE(menu.find("\u2588"), std::string::npos) << "block characters";

  // A one-line question, answers of one line, no multiple answers, added answers,
  // not anonymous. The é arrives as two bytes.
  door.Type("A");
  door.Type("Y1NCaf\xC3\xA9 or th\xC3\xA9?\rYes\rNo\r\rYNY");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_NE(door.Sent().find("Caf\xC3\xA9 or th\xC3\xA9?"), std::string::npos) << "the echo in UTF-8";
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(IsUtf8(door.Sent()));
  std::string questions = dir.Read("BALLOTRA.QST").value_or("");
  ASSERT_EQ(questions.size(), testrec::kQuestionBytes);
  EXPECT_EQ(questions.substr(0, 13), "Caf\x82 or th\x82?\0"s);  // Text at offset 0, code page 437
  EXPECT_EQ(questions.substr(71, 4), "Yes\0"s);
}

// Auto on a telnet socket: the door asks the client's terminal type and cycles
// through its names; UTF-8 when a name or an MTTS report says so. A client that
// does not answer at all holds the start up only briefly.
TEST(TerminalE2eTest, TerminalTypeChoosesUtf8OnATelnetSocket) {
  struct Case {
    const char* name;
    const char* config;
    bool answers;                    // WILL TTYPE (else nothing at all)
    std::vector<std::string> names;  // told one for each request
    bool asked, utf8;
  } cases[] = {
      {"MTTS with the UTF-8 bit", "", true, {"Mudlet", "XTERM-256COLOR", "MTTS 2349"}, true, true},
      {"a name that says UTF-8", "CallerUTF8 Auto\r\n", true, {"xterm-utf-8"}, true, true},
      {"names without it, told again", "", true, {"ANSI", "VT100", "VT100"}, true, false},
      {"a client that never answers", "", false, {}, true, false},
      {"CallerUTF8 No asks nothing", "CallerUTF8 No\r\n", false, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay + c.config);
    Door door(dir);
    auto start = std::chrono::steady_clock::now();
    door.Start({"-NAD"}, Line::kSocket);
    if (c.answers) {
      ASSERT_TRUE(door.WaitFor(kDoTtype));
      door.Type(std::string{kIac, kWill, kTtype});
      for (const std::string& name : c.names) {
        ASSERT_TRUE(door.WaitFor(kSendName));
        door.Type(Is(name));
      }
    }
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    auto waited = std::chrono::steady_clock::now() - start;
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
    const std::string& sent = door.Sent();
    EXPECT_EQ(sent.find(kDoTtype) != std::string::npos, c.asked);
    EXPECT_EQ(Count(sent, kSendName), c.names.size());
    EXPECT_EQ(sent.find("\u2500") != std::string::npos, c.utf8);
    EXPECT_EQ(sent.find("\xC4\xC4") != std::string::npos, !c.utf8);
    if (!c.answers) {
      EXPECT_LT(waited, std::chrono::seconds(3));
    }
  }

  // A client that agrees and then tells no name is a client that does not answer:
  // it holds the start up no longer (0.3 s), not for the second its names could take.
  {
    TempDir dir;
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    Door door(dir);
    door.Start({"-NAD"}, Line::kSocket);
    ASSERT_TRUE(door.WaitFor(kDoTtype));
    door.Type(std::string{kIac, kWill, kTtype});
    auto agreed = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    EXPECT_LT(std::chrono::steady_clock::now() - agreed, std::chrono::milliseconds(900));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_NE(door.Sent().find("\xC4\xC4"), std::string::npos);
  }

  // A client that refuses gets code page 437 at once.
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  door.Start({"-NAD"}, Line::kSocket);
  ASSERT_TRUE(door.WaitFor(kDoTtype));
  door.Type(std::string{kIac, kWont, kTtype});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find(kSendName), std::string::npos);
  EXPECT_NE(door.Sent().find("\xC4\xC4"), std::string::npos);
}

}  // namespace
