// The sysop's console beside a socket line when nobody reads it: a BBS host that
// starts the door on a pty of its own and never reads it, the caller on a socket.
// The caller must never wait for that console.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;

constexpr char kResultsPrompt[] = "to stop :";
constexpr char kSocketName[] = "ballotra-node2.sock";
// What a console that fell behind is sent once it drains: a cancel for a sequence
// the dropped bytes cut open, then the whole screen from the top.
constexpr char kRedraw[] = "\030\033[0m\033[r\033[2J";

class ConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    // One question Jane has voted on: R shows its results and a bar graph each time.
    dir.Write("BALLOTRA.QST", testrec::Question{.text = "Favourite season?",
                                                .lines = {"Spring", "Summer", "Autumn", "Winter"},
                                                .answerCount = 4,
                                                .votes = {3, 5, 0, 2},
                                                .voters = 10,
                                                .flags = testrec::kOneLine,
                                                .creator = "Someone Else",
                                                .created = 1700000000}
                                  .Bytes());
    dir.Write("BALLOTRA.USR", testrec::UserBytes("Jane Doe", {{0, 0x0002}}));
  }

  // Results and back to the menu, as often as asked; each screen must reach the
  // caller within the harness's wait.
  void Rounds(int count, const std::function<void(int)>& between = {}) {
    for (int i = 0; i < count; ++i) {
      door.Type("R", 0);
      ASSERT_TRUE(door.WaitFor(kResultsPrompt)) << "round " << i;
      door.Type("S", 0);
      ASSERT_TRUE(door.WaitFor(kMenuPrompt)) << "round " << i;
      if (between) between(i);
    }
  }

  TempDir dir;
  Door door{dir};
};

TEST_F(ConsoleE2eTest, AConsoleNobodyReadsNeverHoldsTheCaller) {
  door.ReadStdout(false);
  door.Start({"-NAD"}, Line::kSocketAndConsole);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  // Far more than the pty holds, and than the door keeps for it.
  Rounds(300);

  // Given up, the console is served on the node's socket as a headless door's is:
  // a sysop attaching sees the screen as it is now.
  ASSERT_TRUE(dir.WaitForSocket(kSocketName, 4000));
  Door sysop(dir);
  sysop.StartProgram(BALLOTRA_BINARY, {"attach", "2", dir.Path()}, Line::kPty);
  ASSERT_TRUE(sysop.WaitFor(kMenuPrompt));
  ASSERT_TRUE(sysop.WaitFor("Jane Doe"));  // the status line, drawn for the new console
  Rounds(1);
  ASSERT_TRUE(sysop.WaitFor("Favourite season?"));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(sysop.Wait(), 0);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

// A live console that reads slower than the door writes (a sysop over a slow
// link) loses the bytes it fell behind by, never its screen: once it drains it is
// drawn the screen as it is, and mirrors the caller again from there.
TEST_F(ConsoleE2eTest, ASlowConsoleIsRedrawnOnceItCatchesUp) {
  door.ReadStdout(false);
  door.Start({"-NAD"}, Line::kSocketAndConsole);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  Rounds(80, [&](int i) {
    if (i % 4 == 3) door.ReadStdoutNow(1024);
  });
  door.ReadStdout(true);
  ASSERT_TRUE(door.WaitForStdout(kRedraw));
  ASSERT_TRUE(door.WaitForStdout(kMenuPrompt));
  ASSERT_TRUE(door.WaitForStdout("Jane Doe"));  // the status line on its row
  Rounds(1);
  ASSERT_TRUE(door.WaitForStdout("Favourite season?"));
  ASSERT_TRUE(door.WaitForStdout(kMenuPrompt));
  EXPECT_FALSE(dir.IsSocket(kSocketName)) << "a console that reads is kept";
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
