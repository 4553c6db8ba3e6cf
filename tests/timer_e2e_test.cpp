// The caller's time limit and the inactivity time-out as a caller on a terminal
// meets them: the real door over a pty, with a drop file of few minutes and a short
// configured time-out, against the real clock.
#include <sys/socket.h>
#include <unistd.h>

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
using harness::kNoExitDelay;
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
  dir.Write("BALLOTRA.CFG", kNoExitDelay);  // the warning's moment before the menu: ExitDelayE2eTest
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
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "InactivityTimeout 11\r\n");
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

// A caller who stops reading, with keys typed ahead: each R shows every
// question's results, far more than the line holds. The door must neither hang in
// a write nor count his typed-ahead keys as a sign of life: after the 5-second
// time-out it drops what it cannot send, saves his record and ends with 4.
// repeats R and its four Enters: 400 times give a pipe about 600 KB to hold.
std::string TypedAhead(int repeats) {
  std::string keys;
  for (int i = 0; i < repeats; ++i) keys += "R\r\r\r\r";
  return keys;
}

void ExpectTimedOutAndSaved(const TempDir& dir) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  ASSERT_GE(users.size(), testrec::kUserBytes);
  EXPECT_EQ(users.substr(0, 9), std::string("Jane Doe\0", 9));
  const std::string log = dir.Read("BALLOTRA.LOG").value_or("");
  EXPECT_NE(log.find("  User keyboard inactivity time limit exceeded, exiting door\r\n"), std::string::npos) << log;
}

std::string ThreeQuestions() {
  std::string file;
  for (const char* text : {"First?", "Second?", "Third?"})
    file += testrec::Question{.text = text,
                              .lines = {"Yes", "No", "Maybe"},
                              .answerCount = 3,
                              .votes = {1, 2, 3},
                              .voters = 6,
                              .flags = testrec::kOneLine,
                              .creator = "Someone Else",
                              .created = 1700000000}
                .Bytes();
  return file;
}

TEST(TimerE2eTest, ACallerWhoStopsReadingIsTimedOutOnAPipe) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", "InactivityTimeout 5\r\n");
  dir.Write("BALLOTRA.QST", ThreeQuestions());
  Door door(dir);
  door.Start({"-NAD", "-LOG"}, Line::kPipe);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.ReadLine(false);
  Clock::time_point stopped = Clock::now();
  door.Type(TypedAhead(400), 0);
  EXPECT_EQ(door.Wait(20000), 4);
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(12)) << "the time he refused to read counted";
  ExpectTimedOutAndSaved(dir);
}

TEST(TimerE2eTest, ACallerWhoStopsReadingIsTimedOutOnAConnectBackSocket) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({.commType = 2, .handle = -1}));
  dir.Write("BALLOTRA.CFG", "InactivityTimeout 5\r\n");
  dir.Write("BALLOTRA.QST", ThreeQuestions());
  harness::Listener host;
  // A small window, as a host that has stopped reading soon shows: the door's
  // output then waits in its own socket, not in buffers the size of its output.
  int small = 4096;
  ASSERT_EQ(::setsockopt(host.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Door door(dir);
  door.Start({"-NAD", "-LOG", "-H" + host.Address()}, Line::kConnectBack);
  // The test is the host, which takes the connection and never reads it.
  int line = host.Accept();
  ASSERT_GE(line, 0);
  Clock::time_point stopped = Clock::now();
  // Enough for the socket buffers on both sides, which grow to some megabytes.
  const std::string keys = TypedAhead(8000);
  ASSERT_EQ(::send(line, keys.data(), keys.size(), MSG_NOSIGNAL), ssize_t(keys.size()));
  EXPECT_EQ(door.Wait(20000), 4);
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(12)) << "the time he refused to read counted";
  ::close(line);
  ExpectTimedOutAndSaved(dir);
}

}  // namespace
