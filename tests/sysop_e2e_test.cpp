// The sysop at the door's own terminal: the real binary with a pty as its console
// and a socket as the caller's line (DOOR32.SYS), as a telnet BBS runs it.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;

constexpr char kStatusLine[] = "\0337\033[1;24r\033[25;1H";

TEST(SysopE2eTest, AltHOnTheConsoleHangsUp) {
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({}));
  dir.Write("BALLOTRA.CFG", "Personality PCBoard\n");
  Door door(dir);
  door.Start({"-NAD"}, Line::kSocketAndConsole);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  // The console mirrors the caller's screen under the status line, which the
  // caller never sees.
  ASSERT_TRUE(door.WaitForStdout(kStatusLine));
  ASSERT_TRUE(door.WaitForStdout(" Jane Doe Sec(50) Time(45) Node(2) 38400 Alt-C/H/L/J/K/D"));
  ASSERT_TRUE(door.WaitForStdout(kMenuPrompt));
  EXPECT_EQ(door.Sent().find("\0337"), std::string::npos);
  door.TypeOnConsole("\033h");
  EXPECT_EQ(door.Wait(), 2);
}

TEST(SysopE2eTest, TheCallersEscapesAreOnlyTyping) {
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  door.Start({"-NAD"}, Line::kSocketAndConsole);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  // Alt+H, Alt+L, Alt+J, Alt+K and cursor down as a caller's terminal would send
  // them (letters the menu does not take, so the menu stays).
  door.Type("\033h\033l\033j\033k\033[B", 0);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

// Alt+J runs $SHELL on the door's own terminal; the caller waits, then the door
// goes on where it was.
TEST(SysopE2eTest, AltJRunsTheShellOnTheConsole) {
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  door.Start({"-NAD"}, Line::kSocketAndConsole, {{"SHELL", "/bin/sh"}, {"PS1", "shell-ready> "}});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.TypeOnConsole("\033j");
  ASSERT_TRUE(door.WaitFor("\n\rPlease wait a moment...\n\r"));
  // Keys typed before the shell is up are flushed with the door's terminal modes.
  ASSERT_TRUE(door.WaitForStdout("shell-ready> "));
  // The terminal is back in its own modes: the shell echoes and ends lines itself.
  door.TypeOnConsole("echo shell-$((6*7))\n");
  ASSERT_TRUE(door.WaitForStdout("shell-42"));
  door.TypeOnConsole("exit\n");
  ASSERT_TRUE(door.WaitFor("\n\r...Thanks for waiting\n\r\n\r"));
  EXPECT_EQ(door.Sent().find("shell-"), std::string::npos);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
