// The moment the door's last texts stay on the caller's screen before KitExit
// returns him to the BBS (ExitDelay), on the fake clock: how long each ending
// waits, and the time warning shown on entry that the first screen would clear.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

constexpr char kWarn2[] = "\n\rWARNING: You only have 2 minute(s) remaining for this session.\n\r\n\r";

// When the door's last text went out: the moment starts there.
int64_t textAt = -1;

class ExitDelayTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    textAt = -1;
    kitControl.beforeExitHook = [] {
      KitPuts("Returning ...");
      textAt = kit::CurrentClock().NowMs();
    };
  }
};

// How long each end waited after the last text, and its exit code.
TEST_F(ExitDelayTest, EachEndingWaitsOnlyWhenACallerIsThereToRead) {
  struct Case {
    const char* what;
    std::function<void(kit::FakePlatform&)> set;
    std::function<void()> end;
    int code;
    int64_t waitedMs;
  };
  auto quit = [] { KitExit(0, false); };
  const Case cases[] = {
      {"Q: the default 2 s", [](kit::FakePlatform&) {}, quit, 0, 2000},
      {"ExitDelay 1", [](kit::FakePlatform&) { kitControl.exitDelay = 1; }, quit, 0, 1000},
      {"ExitDelay 0: none", [](kit::FakePlatform&) { kitControl.exitDelay = 0; }, quit, 0, 0},
      {"a key ends it",
       [](kit::FakePlatform& f) {
         f.PauseScript(300);
         f.TypeOnLine("x");
       },
       quit, 0, 300},
      {"the sysop's key on the console ends it too",
       [](kit::FakePlatform& f) {
         f.PauseScript(700);
         f.TypeOnConsole("\033h");
       },
       quit, 0, 700},
      {"the line going ends it, the exit code kept",
       [](kit::FakePlatform& f) {
         f.PauseScript(400);
         f.DropCarrierAfterScript();
       },
       quit, 0, 400},
      {"time up", [](kit::FakePlatform&) { kitControl.timeLeft = 0, KitStartTimers(); }, [] { KitKernel(); }, 3, 2000},
      {"inactivity",
       [](kit::FakePlatform&) {
         kitControl.timeLeft = 60, kitControl.inactivityTimeout = 30;
         KitStartTimers();
       },
       [] { KitGetKey(true); }, 4, 2000},
      {"Alt+D back to the BBS", [](kit::FakePlatform& f) { f.TypeOnConsole("\033d"); }, [] { KitGetKey(true); }, 5,
       2000},
      {"a hang-up of the door's own", [](kit::FakePlatform&) {}, [] { KitExit(10, true); }, 10, 0},
      {"Alt+H", [](kit::FakePlatform& f) { f.TypeOnConsole("\033h"); }, [] { KitGetKey(true); }, 2, 0},
      {"Alt+L", [](kit::FakePlatform& f) { f.TypeOnConsole("\033l"); }, [] { KitGetKey(true); }, 2, 0},
      {"a lost carrier (or SIGHUP)", [](kit::FakePlatform& f) { f.DropCarrier(); }, [] { KitGetKey(true); }, 1, 0},
      {"a caller who reads nothing", [](kit::FakePlatform& f) { f.RefuseOutput(true); }, quit, 0, 0},
      {"a local session: nothing follows on its screen",
       [](kit::FakePlatform& f) { f.AttachLine(kit::LineKind::kNone, -1); }, quit, 0, 0},
      {"a run for nobody (-M, a report)", [](kit::FakePlatform&) { kitControl.noCaller = true; }, quit, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    c.set(fake);
    int code = -1;
    try {
      c.end();
    } catch (const kit::ExitCalled& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.code);
    ASSERT_GE(textAt, 0) << "the door's last texts";
    EXPECT_EQ(fake.NowMs() - textAt, c.waitedMs);
  }
}

// A time warning on entry stays until Enter, or for ExitDelay, before the first
// screen's clear; a later one that the door waited for a key under does not.
TEST_F(ExitDelayTest, AWarningShownOnEntryHoldsTheFirstClear) {
  struct Case {
    const char* what;
    std::function<void(kit::FakePlatform&)> type;
    int64_t heldMs;
    char next;  // the key the door reads after the clear
  };
  const Case cases[] = {
      {"nobody types: ExitDelay", [](kit::FakePlatform& f) { f.TypeOnLine("k"); }, 2000, 'k'},
      {"Enter ends it and is taken",
       [](kit::FakePlatform& f) {
         f.TypeOnLine("\r");
         f.TypeOnLine("k");
       },
       0, 'k'},
      {"another key ends it and stays", [](kit::FakePlatform& f) { f.TypeOnLine("V"); }, 0, 'V'},
      {"a cursor key is no key for it", [](kit::FakePlatform& f) { f.TypeOnLine("\033[AV"); }, 0, 'V'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    kitControl.timeLeft = 2;
    KitStartTimers();
    KitKernel();
    EXPECT_EQ(fake.TakeLineOutput(), kWarn2);
    // What the caller types after he sees it; "nobody types" types only after the hold.
    if (c.heldMs > 0) fake.PauseScript(int(c.heldMs) + 1000);
    c.type(fake);
    int64_t start = fake.NowMs();
    KitClearScreen();
    EXPECT_EQ(fake.NowMs() - start, c.heldMs);
    EXPECT_EQ(fake.TakeLineOutput(), "\f");
    EXPECT_EQ(KitGetKey(true), c.next);
  }

  // Once is enough, none with ExitDelay 0, and none for a warning the door has
  // read a key after.
  NewCase();
  kitControl.timeLeft = 2;
  KitStartTimers();
  KitKernel();
  KitClearScreen();
  int64_t start = fake.NowMs();
  KitClearScreen();
  EXPECT_EQ(fake.NowMs() - start, 0);

  NewCase();
  kitControl.exitDelay = 0;
  kitControl.timeLeft = 2;
  KitStartTimers();
  KitKernel();
  start = fake.NowMs();
  KitClearScreen();
  EXPECT_EQ(fake.NowMs() - start, 0);

  NewCase();
  kitControl.timeLeft = 2;
  KitStartTimers();
  fake.TypeOnLine("x");
  EXPECT_EQ(KitGetKey(true), 'x');  // the warning came in this wait's kernel pass
  start = fake.NowMs();
  KitClearScreen();
  EXPECT_EQ(fake.NowMs() - start, 0);
}

}  // namespace
