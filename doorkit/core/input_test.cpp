#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "testing/caller_keys.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

int hookRuns = 0;

class InputTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    fake.SetConsole(false);
    hookRuns = 0;
  }
  // Runs f, which must end the door; returns the exit code.
  template <typename F>
  int ExitCode(F f) {
    try {
      f();
    } catch (const kit::ExitCalled& e) {
      return e.code;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }
};

TEST_F(InputTest, InputString) {
  struct Case {
    const char* keys;
    int max;
    uint8_t low, high;
    const char* result;
    const char* echo;
  } cases[] = {
      {"abc\r", 10, 32, 126, "abc", "abc\n\r"},
      {"abc\n", 10, 32, 126, "abc", "abc\n\r"},
      {"abcdef\r", 3, 32, 126, "abc", "abc\n\r"},  // max: further keys ignored
      {"1a2\r", 5, '0', '9', "12", "12\n\r"},      // outside the range: no echo
      {"ab\bc\r", 5, 32, 126, "ac", "ab\b \bc\n\r"},
      {"a\x7f\x7f\x7f"
       "b\r",
       5, 32, 126, "b", "a\b \bb\n\r"},  // DEL too; nothing left to erase
      {"\r", 5, 32, 126, "", "\n\r"},
      {"\x82t\r", 5, 32, 255, "\x82t", "\x82t\n\r"},
  };
  for (const Case& c : cases) {
    fake.TakeLineOutput();
    fake.TypeOnLine(c.keys);
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    KitInputString(buffer, c.max, c.low, c.high);
    EXPECT_STREQ(buffer, c.result) << c.keys;
    EXPECT_EQ(fake.TakeLineOutput(), c.echo) << c.keys;
  }
}

TEST_F(InputTest, GetAnswerReturnsTheSetsOwnCharacter) {
  fake.TypeOnLine("xq?y");
  EXPECT_EQ(KitGetAnswer("YN"), 'Y');
  fake.TypeOnLine("n");
  EXPECT_EQ(KitGetAnswer("yN"), 'N');
  fake.TypeOnLine("a\n");
  EXPECT_EQ(KitGetAnswer("\n\r"), '\n');
  EXPECT_EQ(fake.LineOutput(), "");  // ignored keys are not echoed
}

TEST_F(InputTest, GetKeyWithoutWaitingReturnsAtOnce) {
  EXPECT_EQ(KitGetKey(false), 0);
  fake.TypeOnLine("k");
  EXPECT_EQ(KitGetKey(false), 'k');
  fake.TypeOnConsole("c");
  EXPECT_EQ(KitGetKey(true), 'c');
}

TEST_F(InputTest, CarrierLossEndsTheWaitWithCodeOneAndRunsTheHookOnce) {
  kitControl.beforeExitHook = [] {
    ++hookRuns;
    KitPuts("bye");
    KitGetKey(true);  // waits on a dead line: must end, not recurse
  };
  fake.TypeOnLine("a");
  fake.DropCarrierAfterScript();
  EXPECT_EQ(ExitCode([] { KitGetKey(true), KitGetKey(true); }), 1);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(kitControl.exitReason, KitExitReason::kCarrierLost);
}

TEST_F(InputTest, CarrierLossIsNoticedByALookAndByOutput) {
  kitControl.beforeExitHook = [] { ++hookRuns; };
  fake.DropCarrier();
  EXPECT_EQ(ExitCode([] { KitGetKey(false); }), 1);
  kit::ResetKitState();
  kitControl.initialised = true;
  EXPECT_EQ(ExitCode([] { KitPuts("after the line went"); }), 1);
  EXPECT_EQ(kitControl.exitReason, KitExitReason::kCarrierLost);
}

TEST_F(InputTest, ExitHangsUpOnlyWhenAskedOnARemoteLine) {
  EXPECT_EQ(ExitCode([] { KitExit(10, false); }), 10);
  EXPECT_EQ(fake.HangUps(), 0);
  EXPECT_EQ(fake.ConsoleRestores(), 1);
  kit::ResetKitState();
  EXPECT_EQ(ExitCode([] { KitExit(2, true); }), 2);
  EXPECT_EQ(fake.HangUps(), 1);
  kit::ResetKitState();
  fake.AttachLine(kit::LineKind::kNone, -1);
  EXPECT_EQ(ExitCode([] { KitExit(0, true); }), 0);
  EXPECT_EQ(fake.HangUps(), 1);
}

TEST_F(InputTest, KernelHookRunsOnEveryPassButNotWithinItself) {
  kitControl.kernelHook = [] {
    ++hookRuns;
    KitPuts("");  // a kit operation inside the hook
  };
  fake.TypeOnLine("ab");
  KitGetKey(true);
  KitPuts("x");
  EXPECT_EQ(hookRuns, 2);
}

TEST_F(InputTest, AutodetectReadsTheRepliesAndKeepsOtherKeys) {
  fake.TypeOnLine("x\033[24;80R");
  fake.TypeOnConsole("c");
  fake.TypeOnLine("yRIPSCRIP015400z");
  KitAutodetect();
  EXPECT_TRUE(kitControl.ansiOn);
  EXPECT_TRUE(kitControl.ripOn);
  EXPECT_EQ(fake.LineOutput(), "\033[6n\r    \r\r\033[!\r   \r");
  std::string rest;
  while (char k = KitGetKey(false)) rest += k;
  EXPECT_EQ(rest, "xcyz");
}

TEST_F(InputTest, AutodetectNeverSwitchesAModeOff) {
  kitControl.ansiOn = true;
  fake.PauseScript(700);  // too late for the ANSI question
  fake.TypeOnLine("\033[1;1R");
  KitAutodetect();
  EXPECT_TRUE(kitControl.ansiOn);
  EXPECT_FALSE(kitControl.ripOn);
  // The late reply comes as keys would, and like a key's sequence it is dropped
  // whole: its R would be a menu's key.
  std::string rest;
  while (char k = KitGetKey(false)) rest += k;
  EXPECT_EQ(rest, "");
}

TEST_F(InputTest, AutodetectTakesNearMissesAsKeys) {
  struct Case {
    const char* ansiPhase;
    const char* ripPhase;
    bool ansi, rip;
    const char* keys;
  } cases[] = {
      {"\033[2A\033[3;R", "RIPSCRIPT", false, false, "RIPSCRIPT"},  // two CSIs: no keys
      {"\033\033[9;9R", "RIPSCRIP01x", true, true, "\033x"},
      {"", "RIPSCRIP0154009", false, true, "9"},
      {"", "RIPSCRIP", false, false, "RIPSCRIP"},
  };
  for (const Case& c : cases) {
    kit::ResetKitState();
    kitControl.initialised = true;
    fake.TypeOnLine(c.ansiPhase);
    if (!c.ansi) fake.PauseScript(700);  // the ANSI question waits in vain
    fake.TypeOnLine(c.ripPhase);
    KitAutodetect();
    EXPECT_EQ(kitControl.ansiOn, c.ansi) << c.ripPhase;
    EXPECT_EQ(kitControl.ripOn, c.rip) << c.ripPhase;
    std::string rest;
    while (char k = KitGetKey(false)) rest += k;
    EXPECT_EQ(rest, c.keys) << c.ripPhase;
  }
}

// A UTF-8 caller's keys come back one code page 437 byte per character however
// the bytes fall; what the code page lacks is '?', and a broken character costs
// no key after it. The echo goes back as UTF-8.
TEST_F(InputTest, Utf8CallerKeys) {
  kitControl.callerUtf8 = true;
  struct Case {
    const char* name;
    std::string keys;
    std::string got;
  } cases[] = {
      {"an accented letter and a box character", "\xC3\xA9\xE2\x94\x80x", "\x82\xC4x"},
      {"no code page 437 form", "\xE2\x82\xAC\xF0\x9F\x98\x80x", "??x"},
      {"a start cut short by a key", "\xC3x\xE2\x94y", "?x?y"},
      {"a stray continuation byte", "\xA9x", "?x"},
      {"Latin-1 from a terminal that is not UTF-8", "caf\xE9!", "caf?!"},
  };
  for (const Case& c : cases) {
    NewCase();
    fake.SetConsole(false);
    kitControl.callerUtf8 = true;
    fake.TypeOnLine(c.keys);
    std::string got;
    for (size_t i = 0; i < c.got.size(); ++i) got += KitGetKey(true);
    EXPECT_EQ(got, c.got) << c.name;
  }

  // The rest of a character that never comes: '?' after a short wait, at once
  // for a look that does not wait.
  fake.TypeOnLine("\xC3");
  fake.PauseScript(5000);
  fake.TypeOnLine("k");
  int64_t start = fake.NowMs();
  EXPECT_EQ(KitGetKey(false), '?');
  EXPECT_LT(fake.NowMs() - start, 1000);
  EXPECT_EQ(KitGetKey(true), 'k');

  // Input lands in code page 437 and is echoed as the caller typed it.
  fake.TakeLineOutput();
  fake.TypeOnLine("Caf\xC3\xA9 \xE2\x82\xAC\r");
  char buffer[16];
  KitInputString(buffer, 10, 32, 255);
  EXPECT_STREQ(buffer, "Caf\x82 ?");
  EXPECT_EQ(fake.TakeLineOutput(), "Caf\xC3\xA9 ?\n\r");

  // The console's keys are code page 437 already.
  fake.TypeOnConsole("\xC3");
  EXPECT_EQ(uint8_t(KitGetKey(true)), 0xC3);
}

// What the door reads of the caller's keys around an ESC: a key's sequence is
// read whole and dropped, a lone Esc is a key once the escape wait is over, and
// what starts no sequence comes as it was typed.
TEST_F(InputTest, CallersKeySequencesAreDroppedWhole) {
  using Typing = std::function<void(kit::FakePlatform&)>;
  auto line = [](const char* keys) -> Typing { return [=](kit::FakePlatform& f) { f.TypeOnLine(keys); }; };
  struct Case {
    const char* what;
    Typing type;
    std::string keys;
  };
  const Case cases[] = {
      {"every key's sequence, and the key after each",
       [](kit::FakePlatform& f) {
         for (const char* sequence : testkeys::kCallerKeySequences) {
           f.TypeOnLine(sequence);
           f.TypeOnLine("x");
         }
       },
       std::string(std::size(testkeys::kCallerKeySequences), 'x')},
      {"a lone Esc once nothing followed in time",
       [](kit::FakePlatform& f) {
         f.TypeOnLine("\033");
         f.PauseScript(kKitEscapeWaitMs + 1);
         f.TypeOnLine("[A");
       },
       "\033[A"},
      {"Alt+x and Alt+Shift+A start no sequence", line("\033x\033A"), "\033x\033A"},
      {"Esc, then a sequence (Alt+Up)", line("\033\033[Ay"), "\033y"},
      {"a sequence cut short by Enter: the Enter counts", line("\033[1\r"), "\r"},
      {"a sequence cut short by a pause: what comes late is typing",
       [](kit::FakePlatform& f) {
         f.TypeOnLine("\033[1;5");
         f.PauseScript(kKitEscapeWaitMs + 1);
         f.TypeOnLine("A");
       },
       "A"},
      {"0x9B is code page 437's cent sign, not a CSI",
       line("\x9b"
            "A"),
       "\x9b"
       "A"},
      {"a console key inside the caller's sequence comes after it",
       [](kit::FakePlatform& f) {
         f.TypeOnLine("\033");
         f.TypeOnConsole("c");
         f.TypeOnLine("[Ax");
       },
       "cx"},
      {"the console's cursor keys go the same way, its other keys type as they are",
       [](kit::FakePlatform& f) { f.TypeOnConsole("\033[Cq"); }, "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    c.type(fake);
    std::string keys;
    try {
      for (;;) keys += KitGetKey(true);
    } catch (const kit::ScriptEnded&) {}
    EXPECT_EQ(keys, c.keys);
  }
}

// The escape wait is spent on a lone Esc only; keys kept while the kit waited for
// something else (a held file) and keys that come after are read as one stream,
// and a UTF-8 caller's sequences go the same way.
TEST_F(InputTest, KeySequencesAcrossWaitsTypeAheadAndUtf8) {
  fake.TypeOnLine("\033[Ay\033");
  fake.PauseScript(1000);
  fake.TypeOnLine("z");
  int64_t start = fake.NowMs();
  EXPECT_EQ(KitGetKey(true), 'y');
  EXPECT_EQ(fake.NowMs(), start);
  EXPECT_EQ(KitGetKey(true), '\033');
  EXPECT_EQ(fake.NowMs() - start, kKitEscapeWaitMs);
  EXPECT_EQ(KitGetKey(true), 'z');

  // The type-ahead ends inside a sequence whose rest comes just after the wait.
  fake.TypeOnLine("\033[Ay\033");
  fake.PauseScript(2510);
  fake.TypeOnLine("OBz");
  KitIdleWait(2500);
  EXPECT_EQ(KitGetKey(false), 'y');
  EXPECT_EQ(KitGetKey(false), 'z');
  EXPECT_EQ(KitGetKey(false), 0);

  kitControl.callerUtf8 = true;
  fake.TypeOnLine("\033[A\xC3\xA9\033\xC3\xA9");
  std::string keys;
  for (int i = 0; i < 3; ++i) keys += KitGetKey(true);
  EXPECT_EQ(keys, "\x82\033\x82");
}

TEST_F(InputTest, IdleWaitKeepsTypedKeys) {
  fake.TypeOnLine("ab");
  int64_t start = fake.NowMs();
  KitIdleWait(2500);
  EXPECT_GE(fake.NowMs() - start, 2500);
  EXPECT_EQ(KitGetKey(false), 'a');
  EXPECT_EQ(KitGetKey(false), 'b');
}

}  // namespace
