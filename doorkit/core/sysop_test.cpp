// The sysop's console: its keys (and that the caller's line can never send one),
// chat, the page that becomes a chat, the shell and the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "testing/dropfile_samples.h"
#include "testing/kit_test.h"

namespace {

// The kit's colour changes fall outside these two texts, so a test can look for each as one
// unbroken string and cut out what was typed between them.
constexpr char kChatStarts[] = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
constexpr char kChatEnds[] = "\n\rChat mode ended.\n\r\n\r";

// Each test scripts keys onto the fake's console and line, runs the kit until the script is used
// up or the door exits, then compares the line output, console output and log. The caller set up
// here is the one those texts name: level 50, 45 minutes, node 2, 38400.
class SysopTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", "Jane Doe");
    kitControl.securityLevel = 50;
    kitControl.timeLeft = 45;
    kitControl.nodeNumber = 2;
    kitControl.baudRate = 38400;
    kitControl.ansiOn = true;
    std::snprintf(kitControl.logFileName, sizeof kitControl.logFileName, "%s", "SYSOP.LOG");
    kitControl.logComponent = KitLogOpen;
    KitFillDefaultTexts();
    // The log can only be opened once its file name is set above. Without an open log, LogEvents
    // would have nothing to compare, so a failure stops the test here.
    ASSERT_TRUE(KitLogOpen());
  }

  // The texts of the log's event lines after the entering line.
  std::vector<std::string> LogEvents() {
    std::vector<std::string> texts;
    std::string log = fake.GetFile("SYSOP.LOG").value_or("");
    // Only lines closed by CR LF are taken; an unfinished tail is left out. A missing log file
    // reads as empty and gives an empty list.
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::string line = log.substr(at, end - at);
      // The first 12 characters of an event line are its prefix, and the text begins at index 12.
      // Asking for more than 12 means a line with nothing after the prefix adds no empty entry.
      if (line.size() > 12 && line[0] == '>' && line.find("entering door") == std::string::npos)
        texts.push_back(line.substr(12));
    }
    return texts;
  }

  // Keys KitGetKey hands the door until the script is used up, and the exit code
  // when the kit ended the door meanwhile (-1: it did not).
  struct Run {
    std::string keys;
    int exit = -1;
  };
  // The loop has no end of its own: an exception from KitGetKey ends it, either the door's exit or
  // the end of the script. Run is declared outside the try block, so the keys read before the
  // exception are still returned.
  Run GetKeys() {
    Run run;
    try {
      for (;;) run.keys += KitGetKey(true);
    } catch (const kit::ExitCalled& e) {
      run.exit = e.code;
    } catch (const kit::ScriptEnded&) {}
    return run;
  }

  static int Ends(const std::function<void()>& how) {
    try {
      how();
    } catch (const kit::ExitCalled& e) {
      return e.code;
    }
    return -1;
  }
};

TEST(SysopKeyMatch, SequencesPrefixesAndOthers) {
  struct Case {
    const char* bytes;
    SysopMatch match;
    // Compared only for kDone. In the kPrefix and kNo rows it is a filler.
    SysopKey key;
  };
  // Letters count in either case. The cursor keys come in two spellings, ESC [ A and ESC O A,
  // because terminals send one or the other depending on their cursor key mode. That is why ESC [
  // and ESC O alone must still be prefixes, while ESC [ C is refused at its third byte.
  const Case cases[] = {
      {"\033c", SysopMatch::kDone, SysopKey::kChat},
      {"\033C", SysopMatch::kDone, SysopKey::kChat},
      {"\033h", SysopMatch::kDone, SysopKey::kHangUp},
      {"\033L", SysopMatch::kDone, SysopKey::kLockOut},
      {"\033j", SysopMatch::kDone, SysopKey::kShell},
      {"\033k", SysopMatch::kDone, SysopKey::kKeyboard},
      {"\033d", SysopMatch::kDone, SysopKey::kReturnToBbs},
      {"\033[A", SysopMatch::kDone, SysopKey::kMoreTime},
      {"\033OA", SysopMatch::kDone, SysopKey::kMoreTime},
      {"\033[B", SysopMatch::kDone, SysopKey::kLessTime},
      {"\033OB", SysopMatch::kDone, SysopKey::kLessTime},
      {"\033", SysopMatch::kPrefix, SysopKey::kChat},
      {"\033[", SysopMatch::kPrefix, SysopKey::kChat},
      {"\033O", SysopMatch::kPrefix, SysopKey::kChat},
      {"\033[C", SysopMatch::kNo, SysopKey::kChat},
      {"\033x", SysopMatch::kNo, SysopKey::kChat},
      {"\033\033", SysopMatch::kNo, SysopKey::kChat},
      {"\033[1", SysopMatch::kNo, SysopKey::kChat},
      {"c", SysopMatch::kNo, SysopKey::kChat},
      {"", SysopMatch::kNo, SysopKey::kChat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    SysopKey key = SysopKey::kChat;
    EXPECT_EQ(KitMatchSysopKey(c.bytes, &key), c.match);
    if (c.match == SysopMatch::kDone) {
      EXPECT_EQ(key, c.key);
    }
  }
}

// What the door gets from each mix of console and line input, and what the kit did.
TEST_F(SysopTest, ConsoleKeysActAndTheCallersNeverDo) {
  struct Case {
    const char* what;
    std::function<void(kit::FakePlatform&)> type;
    std::string keys;  // what the door read
    int exit;
    int hangUps;
    int timeLeft;
  };
  // An exit of 2 is a hang-up, 5 a return to the BBS and -1 a door still running. In the cursor
  // key row, 45 + 1 + 1 - 1 gives 46 minutes, and none of those bytes reach the door.
  const Case cases[] = {
      {"caller's ESC h, ESC c, ESC d are only typing, his cursor keys not even that",
       [](kit::FakePlatform& f) { f.TypeOnLine("\033h\033c\033d\033l\033j\033[A\033OB"); }, "\033h\033c\033d\033l\033j",
       -1, 0, 45},
      {"Alt+H hangs up", [](kit::FakePlatform& f) { f.TypeOnConsole("\033h"); }, "", 2, 1, 45},
      {"Alt+Shift+H too", [](kit::FakePlatform& f) { f.TypeOnConsole("\033H"); }, "", 2, 1, 45},
      {"Alt+D back to the BBS without a hang-up", [](kit::FakePlatform& f) { f.TypeOnConsole("x\033d"); }, "x", 5, 0,
       45},
      {"cursor keys: two up, one down", [](kit::FakePlatform& f) { f.TypeOnConsole("\033[A\033OA\033[B"); }, "", -1, 0,
       46},
      {"other keys type as the caller's, less the cursor and function keys",
       [](kit::FakePlatform& f) { f.TypeOnConsole("ab\033[Cz\033[15~\033x"); }, "abz\033x", -1, 0, 45},
      {"a lone Esc stays a key when nothing follows in time",
       [](kit::FakePlatform& f) {
         f.TypeOnConsole("\033");
         // The pause outlasts the escape wait by 40 ms, so the ESC is handed over as a key before
         // the h arrives. With a shorter pause the two would join into Alt+H and end the door with
         // 2.
         f.PauseScript(kKitEscapeWaitMs + 40);
         f.TypeOnConsole("h");
       },
       "\033h", -1, 0, 45},
      {"a caller's key between ESC and the letter breaks the sequence",
       [](kit::FakePlatform& f) {
         // Console and line keys are read in the order they were typed. The q lands between ESC
         // and h, so all three reach the door as typing and nothing hangs up.
         f.TypeOnConsole("\033");
         f.TypeOnLine("q");
         f.TypeOnConsole("h");
       },
       "\033qh", -1, 0, 45},
      {"Alt+K switches the local keyboard off and on, the caller types on",
       [](kit::FakePlatform& f) {
         // The a is read, ESC k locks the keyboard and b and c are lost. The caller's 1 still gets
         // through, and the sysop's cursor key still adds a minute, making 46. ESC K then unlocks
         // the keyboard for the d.
         f.TypeOnConsole("a\033kbc");
         f.TypeOnLine("1");
         f.TypeOnConsole("\033[A\033Kd");
       },
       "a1d", -1, 0, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The figures expected are per case: two hang-up rows in succession each want a count of 1,
    // and each row starts again from 45 minutes.
    NewCase();
    c.type(fake);
    Run run = GetKeys();
    EXPECT_EQ(run.keys, c.keys);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(fake.HangUps(), c.hangUps);
    EXPECT_EQ(kitControl.timeLeft, c.timeLeft);
  }
}

TEST_F(SysopTest, HangUpAndReturnCloseTheLogWithTheirTexts) {
  fake.TypeOnConsole("\033h");
  EXPECT_EQ(GetKeys().exit, 2);
  EXPECT_EQ(LogEvents(), std::vector<std::string>{"System operator terminating call, exiting door"});

  // The second half expects only its own log line, so the first half's event must not carry over.
  NewCase();
  fake.TypeOnConsole("\033d");
  EXPECT_EQ(GetKeys().exit, 5);
  EXPECT_EQ(LogEvents(), std::vector<std::string>{"System operator returning user to BBS, exiting door"});
}

// The door's before-exit hook gives the caller's own level back (after -S); the
// lock-out must still reach the BBS as level 0.
TEST_F(SysopTest, LockOutWritesLevelZeroBackAndHangsUp) {
  kit::ResetKitState();
  // The drop file has to be in place before KitInit, which takes the caller from it in place of
  // the values SetUp filled in.
  fake.PutFile("DOOR.SYS", testdrop::Join(testdrop::DoorSys()));
  KitInit();
  ASSERT_EQ(kitControl.securityLevel, 50);
  kitControl.securityLevel = 200;  // an -S override
  // Runs during the exit and sets the level to 50 again. The file must show neither this 50 nor
  // the 200 of the override.
  kitControl.beforeExitHook = [] { kitControl.securityLevel = 50; };
  fake.TypeOnConsole("\033l");
  EXPECT_EQ(GetKeys().exit, 2);
  EXPECT_EQ(fake.HangUps(), 1);
  std::string written = fake.GetFile("DOOR.SYS").value_or("");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(written.substr(at, end - at));
  ASSERT_GE(lines.size(), 15u);
  // The level is the fifteenth line of DOOR.SYS, index 14; the size check above keeps this index
  // in range.
  EXPECT_EQ(lines[14], "0");
}

TEST_F(SysopTest, ChatBothWaysInTheirColours) {
  kitControl.chatUserColour = 0x0E;   // yellow
  kitControl.chatSysopColour = 0x0B;  // bright cyan
  KitSetColour(0x07);
  // Both outputs are emptied after the colour is set, so the exact comparison below begins with
  // the chat's first byte.
  fake.TakeLineOutput();
  fake.TakeConsoleOutput();
  fake.TypeOnConsole("\033c");
  fake.TypeOnLine("Hi\r");
  fake.TypeOnConsole("Yo\b!");
  fake.TypeOnLine("\033c");  // the caller's ESC c neither ends the chat nor shows
  // A lone ESC from the sysop ends the chat as well, and the caller's k behind it is then the
  // door's.
  fake.TypeOnConsole("\033");
  fake.TypeOnLine("k");
  Run run = GetKeys();
  EXPECT_EQ(run.keys, "k");  // after the chat the door has its keys again
  // Colour 0x0E is bright plus yellow, sent as 1;33. Going to 0x0B needs only 36, since bright is
  // already on, and going back needs only 33. The closing 0;37;40 restores the 0x07 set before the
  // chat. The sysop's backspace goes out as back, blank, back.
  const std::string expected =
      std::string(kChatStarts) + "\033[1;33mHi\n\r\033[36mYo\b \b!\033[33mc\033[0;37;40m" + kChatEnds;
  EXPECT_EQ(fake.LineOutput(), expected);
  // The console shows the same, in its own colour sequences.
  const std::string console = fake.ConsoleOutput();
  EXPECT_NE(console.find(kChatStarts), std::string::npos);
  EXPECT_NE(console.find("Hi\n\r"), std::string::npos);
  EXPECT_NE(console.find("Yo\b \b!"), std::string::npos);
  EXPECT_NE(console.find(kChatEnds), std::string::npos);
  EXPECT_EQ(LogEvents(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  // The inactivity time-out must be running again once the chat is over.
  EXPECT_FALSE(KitInactivityPaused());
}

// A UTF-8 caller chats in UTF-8: his é is one character, on both screens.
TEST_F(SysopTest, ChatWithAUtf8Caller) {
  kitControl.callerUtf8 = true;
  fake.TypeOnConsole("\033c");
  fake.TypeOnLine("Caf\xC3\xA9");
  // Byte C4 is the horizontal line of code page 437, which the UTF-8 caller must get as U+2500.
  // The other way round, his é must reach the console as the single byte 82.
  fake.TypeOnConsole("\xC4\033c");
  GetKeys();
  EXPECT_NE(fake.LineOutput().find("Caf\xC3\xA9"), std::string::npos);
  EXPECT_NE(fake.LineOutput().find("\u2500"), std::string::npos) << "the sysop's typing too";
  EXPECT_NE(fake.ConsoleOutput().find("Caf\x82"), std::string::npos);
}

TEST_F(SysopTest, ChatWrapsWordsAndLongRunsAtTheLineEnd) {
  struct Case {
    const char* what;
    std::string typed;
    std::string shown;  // after the start text, before the end
  };
  const std::string full = std::string(74, 'a') + " word";  // 79 characters
  // A chat line holds 79 characters. In the first row the s would be the 80th, so the four letters
  // of "word" are rubbed out with four back-blank-back groups and "words" is written on the next
  // line. In the second row the blank itself is dropped at the break.
  const Case cases[] = {
      {"the word in progress moves down", full + "s", full + "\b \b\b \b\b \b\b \b\n\rwords"},
      {"a blank at the end starts the next line", full + " x", full + "\n\rx"},
      {"a line without a blank breaks where it is", std::string(80, 'b'), std::string(79, 'b') + "\n\rb"},
      {"Enter starts afresh and Backspace stops at the line start", "ab\r\b\bc", "ab\n\rc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    fake.TypeOnConsole("\033c");
    fake.TypeOnLine(c.typed);
    fake.TypeOnConsole("\033c");
    GetKeys();
    std::string line = fake.LineOutput();
    size_t start = line.find(kChatStarts);
    size_t end = line.find(kChatEnds);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // sizeof counts the closing zero byte of the text, hence the - 1 in both places.
    std::string shown = line.substr(start + sizeof kChatStarts - 1, end - start - (sizeof kChatStarts - 1));
    // Colour sequences aside.
    std::string plain;
    for (size_t i = 0; i < shown.size(); ++i) {
      // The inner loop stops on the m that closes the sequence, and the outer loop's step then
      // passes over it.
      if (shown[i] == '\033') {
        while (i < shown.size() && shown[i] != 'm') ++i;
        continue;
      }
      plain += shown[i];
    }
    EXPECT_EQ(plain, c.shown);
  }
}

TEST_F(SysopTest, PageAnsweredBecomesAChat) {
  // Taking off the remainder of 86400, here 80,000 seconds, gives midnight UTC; twelve hours are
  // then added.
  fake.SetNow(1'700'000'000 - 1'700'000'000 % 86400 + 12 * 3600);  // noon, within the paging hours
  // Typed ahead as the answer to the question for a reason, which the log must repeat. After 3.5
  // seconds of paging the first ESC c answers, and the second one, after Hello, ends the chat.
  fake.TypeOnLine("Need help\r");
  fake.PauseScript(3500);
  fake.TypeOnConsole("\033c");
  fake.TypeOnConsole("Hello\033c");
  KitPageSysop();
  const std::string line = fake.LineOutput();
  EXPECT_NE(line.find("Paging the system operator...."), std::string::npos);
  EXPECT_NE(line.find(kChatStarts), std::string::npos);
  EXPECT_NE(line.find("Hello"), std::string::npos);
  EXPECT_EQ(line.find("did not answer"), std::string::npos);
  EXPECT_EQ(LogEvents(), (std::vector<std::string>{"User paging system operator", "Reason for chat: Need help",
                                                   "Entering sysop chat mode", "Terminating sysop chat mode"}));
}

TEST_F(SysopTest, PageUnansweredRingsAndSaysSo) {
  fake.SetNow(1'700'000'000 - 1'700'000'000 % 86400 + 12 * 3600);
  kitControl.pageDuration = 4;
  // The status line is drawn before the page starts, so the notice has a line to replace.
  kitControl.statusRefresh = true;
  KitKernel();
  fake.TypeOnLine("Need help\r");
  KitPageSysop();
  const std::string line = fake.LineOutput();
  EXPECT_NE(line.find("Paging the system operator....\n\rThe system operator did not answer the page.\n\r"),
            std::string::npos);
  // The bell is for the sysop only: four on the console for a duration of 4, none on the caller's
  // line.
  EXPECT_EQ(line.find('\a'), std::string::npos);
  const std::string console = fake.ConsoleOutput();
  EXPECT_EQ(std::count(console.begin(), console.end(), '\a'), 4);
  // The notice is on the status line while the page runs, and gone after.
  size_t notice = console.find(" Jane Doe: Paged: Need help  (Alt+C to chat)");
  ASSERT_NE(notice, std::string::npos);
  // The search starts at the notice because the same key help was already drawn before the page.
  EXPECT_NE(console.find("Alt:CHLJKD Up/Dn", notice), std::string::npos);
  EXPECT_EQ(LogEvents(), (std::vector<std::string>{"User paging system operator", "Reason for chat: Need help"}));
}

TEST_F(SysopTest, ShellRunsOnTheOwnTerminalOnly) {
  struct Case {
    const char* what;
    bool own;
    const char* shell;  // nullptr: unset
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"$SHELL", true, "/bin/zsh", {"/bin/zsh"}},
      {"no $SHELL", true, nullptr, {"/bin/sh"}},
      {"empty $SHELL", true, "", {"/bin/sh"}},
      {"attached console", false, "/bin/zsh", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    fake.SetConsoleOwnTerminal(c.own);
    fake.SetEnvironmentVariable("SHELL", c.shell);
    fake.TypeOnConsole("\033j");
    // The x shows that the door reads on afterwards. ESC j is swallowed even on an attached
    // console, where no shell runs, the caller is told nothing and nothing is logged.
    fake.TypeOnLine("x");
    EXPECT_EQ(GetKeys().keys, "x");
    EXPECT_EQ(fake.ShellsRun(), c.ran);
    if (c.own) {
      EXPECT_EQ(fake.LineOutput(), "\n\rPlease wait a moment...\n\r\n\r...Thanks for waiting\n\r\n\r");
      EXPECT_EQ(LogEvents(),
                (std::vector<std::string>{"Invoking operating system shell", "Returning from operating system shell"}));
      // The screen the shell wiped is drawn again once it is over, then the door's
      // text goes on where it was and the status line comes back.
      const std::string& console = fake.ConsoleOutput();
      ASSERT_EQ(fake.ConsoleRedraws().size(), 1u);
      // An offset into the console output: what lies before it was written before the screen was
      // drawn again, what lies after it came later.
      const size_t redraw = fake.ConsoleRedraws()[0];
      EXPECT_NE(console.substr(0, redraw).find("Please wait a moment..."), std::string::npos);
      const std::string after = console.substr(redraw);
      EXPECT_EQ(after.find("\n\r...Thanks for waiting"), 0u) << testing::PrintToString(after);
      EXPECT_NE(after.find("Node 2", after.find("Thanks for waiting")), std::string::npos) << "no status line";
      // Nothing wipes it meanwhile: the shell's plain terminal is the platform's.
      EXPECT_EQ(console.find("\033[2J"), std::string::npos);
    } else {
      EXPECT_EQ(fake.LineOutput(), "");
      EXPECT_TRUE(LogEvents().empty());
      EXPECT_TRUE(fake.ConsoleRedraws().empty());
    }
  }
}

TEST_F(SysopTest, StatusLineBytesPerPersonality) {
  std::snprintf(kitControl.statusCredit, sizeof kitControl.statusCredit, "%s",
                "BaLlOtRa v3.2 - the voting booth door: vote on polls, see results, post yours!");
  struct Case {
    KitPersonality personality;
    const char* colour;
    std::string text;  // 79 columns
  };
  // Fills up with blanks to 79, one less than the 80 columns, so the last column stays free.
  auto pad = [](std::string s) {
    s.resize(79, ' ');
    return s;
  };
  const Case cases[] = {
      {KitPersonality::kStandard, "\033[0;30;47m",
       pad(" Jane Doe           Lvl 50    Time 45    Node 2   38400  Alt:CHLJKD Up/Dn")},
      {KitPersonality::kRemoteAccess, "\033[0;1;37;44m",
       pad(" Jane Doe           Sec:50    Left:45    Line:2   38400  [Alt] C H L J K D")},
      {KitPersonality::kWildcat, "\033[0;1;37;41m",
       pad(" Jane Doe \263 Sec 50 \263 45 min \263 Node 2 \263 38400 \263 Alt C/H/L/J/K/D")},
      {KitPersonality::kPcBoard, "\033[0;30;46m", pad(" Jane Doe Sec(50) Time(45) Node(2) 38400 Alt-C/H/L/J/K/D")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.personality));
    kitControl.personality = c.personality;
    // ESC 7 saves the cursor first, because setting the scroll region to rows 1 to 24 moves it.
    // The text goes to row 25, outside that region, and ESC 8 puts the cursor back. An octal
    // escape takes at most three digits, so the 7 and 8 are characters of their own.
    EXPECT_EQ(KitStatusLineBytes(kitControl, 25, 80, ""),
              std::string("\0337\033[1;24r\033[25;1H") + c.colour + c.text + "\0338");
  }
  // A wide console has room for the whole credit, a local session shows no rate.
  kitControl.personality = KitPersonality::kStandard;
  kitControl.baudRate = 0;
  std::string wide = KitStatusLineText(kitControl, 170, "");
  EXPECT_EQ(wide.size(), 169u);
  EXPECT_NE(wide.find("Node 2   Local  "), std::string::npos);
  EXPECT_NE(wide.find(kitControl.statusCredit), std::string::npos);
  // A name with bytes a terminal acts on cannot move the console's cursor.
  std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", "Ev\033[2Jil");
  // The ESC is dropped and the rest of the sequence stays as harmless text: a blank, seven
  // characters of name, then padding.
  EXPECT_EQ(KitStatusLineText(kitControl, 80, "").substr(0, 10), " Ev[2Jil  ");
}

TEST_F(SysopTest, StatusLineRefreshesAndStaysOffTheLine) {
  fake.SetConsoleSize(30, 80);
  KitKernel();
  EXPECT_EQ(fake.TakeConsoleOutput(), "") << "not before the door asks for it";
  kitControl.statusRefresh = true;
  KitKernel();
  std::string first = fake.TakeConsoleOutput();
  // On the bottom row the line feed scrolls the screen up by one and frees that row for the status
  // line. On other rows the two moves cancel out.
  EXPECT_EQ(first.substr(0, 4), "\n\033[A");
  EXPECT_NE(first.find("\033[1;29r\033[30;1H"), std::string::npos);
  EXPECT_FALSE(kitControl.statusRefresh);
  KitKernel();
  EXPECT_EQ(fake.TakeConsoleOutput(), "") << "nothing changed";

  struct Step {
    const char* what;
    std::function<void(kit::FakePlatform&)> change;
    const char* shows;
  };
  // The steps build on each other without a NewCase, so level 99 from the first is still there for
  // the later rows to find.
  const Step steps[] = {
      {"level", [](kit::FakePlatform&) { kitControl.securityLevel = 99; }, "Lvl 99  "},
      {"time", [](kit::FakePlatform&) { kitControl.timeLeft = 12; }, "Time 12  "},
      {"a minute passed", [](kit::FakePlatform& f) { f.AdvanceMs(60'000); }, "Lvl 99  "},
      {"statusRefresh", [](kit::FakePlatform&) { kitControl.statusRefresh = true; }, "Lvl 99  "},
      {"a cleared screen", [](kit::FakePlatform&) { KitClearScreen(); }, "Lvl 99  "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(fake);
    KitKernel();
    std::string console = fake.TakeConsoleOutput();
    EXPECT_NE(console.find("\0337\033[1;29r\033[30;1H"), std::string::npos);
    EXPECT_NE(console.find(s.shows), std::string::npos);
  }
  // No line output was taken during the test, so these two checks cover every refresh above.
  EXPECT_EQ(fake.LineOutput().find("\0337"), std::string::npos);
  EXPECT_EQ(fake.LineOutput().find("Lvl"), std::string::npos);
}

}  // namespace
