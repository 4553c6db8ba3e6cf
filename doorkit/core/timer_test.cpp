// The kit's time limit and inactivity time-out, driven by the fake platform's clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/core/kit_internal.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

constexpr char kWarn3[] = "\n\rWARNING: You only have 3 minute(s) remaining for this session.\n\r\n\r";
constexpr char kWarn2[] = "\n\rWARNING: You only have 2 minute(s) remaining for this session.\n\r\n\r";
constexpr char kWarn1[] = "\n\rWARNING: You only have 1 minute(s) remaining for this session.\n\r\n\r";
constexpr char kTimeUp[] = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
constexpr char kIdleWarn[] = "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
constexpr char kIdleOut[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";

// What the caller saw at a second of the session; "exit N" when the door ended.
struct Event {
  int second;
  std::string what;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) { *os << "{" << e.second << ", \"" << e.what << "\"}"; }

// Something the door or the caller does at a second.
struct Step {
  int second;
  enum { kKey, kIdleWait, kPause, kResume } what;
  int ms = 0;
};

int kernelPasses = 0;

class TimerTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    fake.SetConsole(false);
    kitControl.exitDelay = 0;  // the exit at the second its timer ends it; ExitDelay has tests of its own
    kernelPasses = 0;
  }

  void Start(int16_t minutes, uint16_t inactivitySeconds) {
    kitControl.timeLeft = minutes;
    kitControl.inactivityTimeout = inactivitySeconds;
    KitStartTimers();
    start_ = fake.NowMs();
  }

  int SecondsSinceStart() { return int((fake.NowMs() - start_) / 1000); }

  // The session a second at a time up to `seconds`, with a kernel pass at each,
  // and the steps at their seconds; every text and the exit at the second it came.
  std::vector<Event> Run(int seconds, const std::vector<Step>& steps = {}) {
    std::vector<Event> events;
    auto note = [&] {
      std::string out = fake.TakeLineOutput();
      if (!out.empty()) events.push_back({SecondsSinceStart(), out});
    };
    try {
      KitKernel();
      note();
      for (int s = 1; s <= seconds; ++s) {
        fake.AdvanceMs(1000);
        KitKernel();
        note();
        for (const Step& step : steps) {
          if (step.second != s) continue;
          switch (step.what) {
            case Step::kKey:
              fake.TypeOnLine("x");
              EXPECT_EQ(KitGetKey(false), 'x');
              break;
            case Step::kIdleWait:
              KitIdleWait(step.ms);
              break;
            case Step::kPause:
              KitPauseInactivity();
              break;
            case Step::kResume:
              KitResumeInactivity();
              break;
          }
          note();
        }
      }
    } catch (const kit::ExitCalled& e) {
      note();
      events.push_back({SecondsSinceStart(), "exit " + std::to_string(e.code)});
    }
    return events;
  }

  int64_t start_ = 0;
};

TEST_F(TimerTest, TimeLimitWarnsInEachOfTheLastThreeMinutesThenEnds) {
  struct Case {
    int16_t minutes;
    std::vector<Event> events;
  } cases[] = {
      {5, {{120, kWarn3}, {180, kWarn2}, {240, kWarn1}, {300, kTimeUp}, {300, "exit 3"}}},
      // Coming in with less than three minutes: the warning for what is left at once.
      {2, {{0, kWarn2}, {60, kWarn1}, {120, kTimeUp}, {120, "exit 3"}}},
      {0, {{0, kTimeUp}, {0, "exit 3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    NewCase();
    Start(c.minutes, 1000);
    EXPECT_EQ(Run(400), c.events);
  }
}

TEST_F(TimerTest, TimeLeftCountsDownByTheMinute) {
  Start(45, 1000);
  fake.AdvanceMs(59'999);
  KitKernel();
  EXPECT_EQ(kitControl.timeLeft, 45);
  fake.AdvanceMs(1);
  KitKernel();
  EXPECT_EQ(kitControl.timeLeft, 44);
  // A wake-up late by several minutes (a long display) takes them all.
  fake.AdvanceMs(3 * 60'000 + 500);
  KitKernel();
  EXPECT_EQ(kitControl.timeLeft, 41);
  // The sysop's extra minute starts no new minute: the next tick stays where it was.
  ++kitControl.timeLeft;
  fake.AdvanceMs(59'500);
  KitKernel();
  EXPECT_EQ(kitControl.timeLeft, 41);
}

TEST_F(TimerTest, SysopChangingTheMinutesBringsAWarningForTheNewFigure) {
  Start(3, 1000);
  KitKernel();
  EXPECT_EQ(fake.TakeLineOutput(), kWarn3);
  kitControl.timeLeft = 2;
  KitKernel();
  EXPECT_EQ(fake.TakeLineOutput(), kWarn2);
  KitKernel();
  EXPECT_EQ(fake.TakeLineOutput(), "");
  kitControl.timeLeft = 10;
  KitKernel();
  EXPECT_EQ(fake.TakeLineOutput(), "");
}

// Keys from a caller who reads nothing of what the door sends do not keep him on
// line; once he reads again they do. And each kernel pass lets the line's output
// wait no longer than the next timer.
TEST_F(TimerTest, KeysFromACallerWhoRefusesToReadAreNoSignOfLife) {
  using S = Step;
  Start(45, 30);
  fake.RefuseOutput(true);
  EXPECT_EQ(Run(40, {{5, S::kKey}, {15, S::kKey}, {25, S::kKey}}),
            (std::vector<Event>{{20, kIdleWarn}, {30, kIdleOut}, {30, "exit 4"}}));

  NewCase();
  Start(45, 30);
  fake.RefuseOutput(true);
  KitKernel();
  EXPECT_EQ(fake.OutputDeadline(), fake.NowMs() + 20'000) << "the warning is the next timer";
  fake.AdvanceMs(5000);
  fake.RefuseOutput(false);
  fake.TypeOnLine("x");
  EXPECT_EQ(KitGetKey(false), 'x');
  KitKernel();
  EXPECT_EQ(fake.OutputDeadline(), fake.NowMs() + 20'000) << "the key counted";
}

TEST_F(TimerTest, InactivityWarnsTenSecondsBeforeAndEnds) {
  using S = Step;
  struct Case {
    const char* name;
    uint16_t timeout;
    std::vector<Step> steps;
    std::vector<Event> events;
  } cases[] = {
      {"default", 200, {}, {{190, kIdleWarn}, {200, kIdleOut}, {200, "exit 4"}}},
      {"a key resets it", 30, {{15, S::kKey}}, {{35, kIdleWarn}, {45, kIdleOut}, {45, "exit 4"}}},
      {"a key after the warning",
       30,
       {{22, S::kKey}},
       {{20, kIdleWarn}, {42, kIdleWarn}, {52, kIdleOut}, {52, "exit 4"}}},
      {"too short for the warning", 10, {}, {{10, kIdleOut}, {10, "exit 4"}}},
      // A 20-second wait for a held file after 15 idle seconds: the remaining 15
      // come after it.
      {"the door's own wait", 30, {{15, S::kIdleWait, 20'000}}, {{40, kIdleWarn}, {50, kIdleOut}, {50, "exit 4"}}},
      {"a key during the door's wait",
       30,
       {{5, S::kPause}, {10, S::kKey}, {50, S::kResume}},
       {{70, kIdleWarn}, {80, kIdleOut}, {80, "exit 4"}}},
      {"switched off, as in chat",
       30,
       {{5, S::kPause}, {300, S::kResume}},
       {{315, kIdleWarn}, {325, kIdleOut}, {325, "exit 4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Start(100, c.timeout);
    EXPECT_EQ(Run(400, c.steps), c.events);
  }
}

TEST_F(TimerTest, NoInactivityInALocalSession) {
  fake.AttachLine(kit::LineKind::kNone, -1);
  fake.SetConsole(true);
  Start(100, 30);
  EXPECT_EQ(Run(600), std::vector<Event>{});
  EXPECT_EQ(fake.ConsoleOutput(), "");
}

TEST_F(TimerTest, NothingRunsBeforeTheKitStartsThem) {
  kitControl.timeLeft = 0;
  EXPECT_EQ(Run(600), std::vector<Event>{});
  EXPECT_EQ(KitKernelWaitMs(), -1);
}

// Every wait the door makes ends at the very millisecond its timer falls due, and
// the kernel runs only about once per timer event on the way: nothing polls.
TEST_F(TimerTest, TimersEndEveryKindOfWaitOnTime) {
  static const std::string kLongFile = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }();
  struct Case {
    const char* name;
    int16_t minutes;
    uint16_t timeout;
    std::function<void()> wait;
    int code;
    int64_t atMs;
    const char* lastText;
  } cases[] = {
      {"a key", 5, 1000, [] { KitGetKey(true); }, 3, 300'000, kTimeUp},
      {"a key, idle", 100, 200, [] { KitGetKey(true); }, 4, 200'000, kIdleOut},
      {"an answer", 100, 45, [] { KitGetAnswer("YN"); }, 4, 45'000, kIdleOut},
      {"a line of input", 100, 45,
       [] {
         char buffer[10];
         KitInputString(buffer, 9, 32, 126);
       },
       4, 45'000, kIdleOut},
      {"a display file's pause", 100, 45, [] { KitSendFile("LONG.ASC"); }, 4, 45'000, kIdleOut},
      {"a held file", 1, 1000, [] { KitIdleWait(120'000); }, 3, 60'000, kTimeUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    fake.PutFile("LONG.ASC", kLongFile);
    kitControl.kernelHook = [] { ++kernelPasses; };
    Start(c.minutes, c.timeout);
    int code = -1;
    try {
      c.wait();
    } catch (const kit::ExitCalled& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(fake.NowMs() - start_, c.atMs);
    std::string out = fake.LineOutput();
    ASSERT_GE(out.size(), std::strlen(c.lastText));
    EXPECT_EQ(out.substr(out.size() - std::strlen(c.lastText)), c.lastText);
    // A pass per minute, two per text, and the few of the operation itself; a wait
    // that woke every second would make hundreds.
    EXPECT_LE(kernelPasses, 20);
  }
}

TEST_F(TimerTest, WaitTimeIsTheTimeToTheNextEvent) {
  Start(10, 30);
  EXPECT_EQ(KitKernelWaitMs(), 20'000);  // the inactivity warning
  fake.AdvanceMs(20'000);
  KitKernel();
  EXPECT_EQ(KitKernelWaitMs(), 10'000);  // the time-out
  fake.TypeOnLine("k");
  KitGetKey(false);
  EXPECT_EQ(KitKernelWaitMs(), 20'000);
  {
    KitInactivityOff off;
    EXPECT_EQ(KitKernelWaitMs(), 40'000);  // only the next minute is left
  }
  EXPECT_EQ(KitBoundWaitMs(500), 500);
  EXPECT_EQ(KitBoundWaitMs(-5), 0);
}

TEST_F(TimerTest, AnEndingDoorServesNoTimer) {
  // The door's before-exit hook saves the caller's answers: no second exit and no
  // zero-length wait may cut into it, however overdue the timers are.
  static int hookWaitMs = -2;
  kitControl.beforeExitHook = [] {
    KitKernel();
    hookWaitMs = KitKernelWaitMs();
  };
  Start(1, 30);
  fake.AdvanceMs(120'000);
  int code = -1;
  try {
    KitKernel();
  } catch (const kit::ExitCalled& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 3);
  EXPECT_EQ(hookWaitMs, -1);
  EXPECT_EQ(kitControl.exitReason, KitExitReason::kTimeUp);
}

}  // namespace
