// The caller's time limit and the inactivity time-out as a caller on a terminal
// meets them: the real door over a pty, with a drop file of few minutes and a short
// configured time-out, against the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::Line;
using harness::TempDir;
using testtext::Count;

constexpr char kIdleWarning[] =
    "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
constexpr char kIdleOut[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";

TEST(TimerE2eTest, ACallerWithTwoMinutesIsWarnedAndTheMenuShowsThem) {
  TempDir dir;
  Caller caller;
  caller.minutes = 2;
  dir.Write("DOOR.SYS", harness::DoorSys(caller));
  Door door(dir);
  door.Start({"-NAD"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor("\n\rWARNING: You only have 2 minute(s) remaining for this session.\n\r\n\r"));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_NE(door.Sent().find("Time Left: 2 mins"), std::string::npos);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(Count(door.Sent(), "WARNING: You only have"), 1u) << "once for each minute";
}

// InactivityTimeout 11: the warning a second after the last key, the end ten
// seconds later. A key after the first warning starts the count afresh.
TEST(TimerE2eTest, AnIdleCallerIsWarnedThenSentBackWithFour) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", "InactivityTimeout 11\r\n");
  Door door(dir);
  door.Start({"-NAD", "-LOG"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(door.WaitFor(kIdleWarning, 5000));
  door.Type("x");  // no menu entry, but a key
  Clock::time_point typed = Clock::now();
  ASSERT_TRUE(door.WaitFor(kIdleWarning, 5000));
  ASSERT_TRUE(door.WaitFor(kIdleOut, 15000));
  EXPECT_EQ(door.Wait(), 4);
  EXPECT_GE(Clock::now() - typed, std::chrono::milliseconds(10'500)) << "the key reset the count";

  // The caller's record is saved all the same, and the log tells why the call ended.
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  ASSERT_GE(users.size(), testrec::kUserBytes);
  EXPECT_EQ(users.substr(0, 9), std::string("Jane Doe\0", 9));
  std::string log = dir.Read("BALLOTRA.LOG").value_or("");
  EXPECT_NE(log.find("  User has voted on 0 question(s)\r\n"), std::string::npos) << log;
  const std::string last = "  User keyboard inactivity time limit exceeded, exiting door\r\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

}  // namespace
