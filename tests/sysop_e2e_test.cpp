// The sysop at the door's own terminal: the real binary with a pty as its console
// and a socket as the caller's line (DOOR32.SYS), as a telnet BBS runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// A BBS that takes no errorlevel (its node directory in SBBSNODE) learns of the
// sysop's hang-up from an empty hangup.now there; no other end leaves one, nor a
// door without SBBSNODE, and a link at the name is never followed.
TEST(SysopE2eTest, TheSysopsHangUpLeavesHangupNowInTheNodeDirectory) {
  enum class Node { kNone, kSlash, kNoSlash, kLinkThere };
  struct Case {
    const char* what;
    const char* consoleKeys;  // nullptr: Q on the line
    int code;
    Node node;
    bool marked;
  } cases[] = {
      {"Alt+H", "\033h", 2, Node::kSlash, true},
      {"Alt+L", "\033l", 2, Node::kNoSlash, true},
      {"Alt+D", "\033d", 5, Node::kSlash, false},
      {"Q", nullptr, 0, Node::kSlash, false},
      {"Alt+H without SBBSNODE", "\033h", 2, Node::kNone, false},
      {"Alt+H, a link at the name", "\033h", 2, Node::kLinkThere, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, node, elsewhere;
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", harness::kNoExitDelay);
    std::map<std::string, std::string> env;
    if (c.node != Node::kNone) env["SBBSNODE"] = node.Path() + (c.node == Node::kNoSlash ? "" : "/");
    if (c.node == Node::kLinkThere)
      std::filesystem::create_symlink(elsewhere.PathOf("made"), node.PathOf("hangup.now"));
    Door door(dir);
    door.Start({"-NAD", "-LOG"}, Line::kSocketAndConsole, env);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    if (c.consoleKeys)
      door.TypeOnConsole(c.consoleKeys);
    else
      door.Type("Q");
    EXPECT_EQ(door.Wait(), c.code);
    EXPECT_EQ(node.Read("hangup.now"), c.marked ? std::optional<std::string>("") : std::nullopt);
    EXPECT_FALSE(dir.Exists("hangup.now"));
    if (c.node != Node::kLinkThere) continue;
    EXPECT_TRUE(std::filesystem::is_symlink(node.PathOf("hangup.now")));
    EXPECT_EQ(elsewhere.Files(), std::vector<std::string>{});
    const std::string log = dir.Read("BALLOTRA.LOG").value_or("");
    EXPECT_NE(log.find("  Unable to ask the BBS to hang up: " + node.PathOf("hangup.now") + ": a symbolic link\r\n"),
              std::string::npos)
        << log;
  }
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
  // The console has the door's screen back, the menu under the shell's lines,
  // before the door goes on.
  ASSERT_TRUE(door.WaitForStdout("...Thanks for waiting"));
  const std::string console = door.Stdout();
  const size_t shellEnd = console.rfind("shell-42");
  const size_t menu = console.find(kMenuPrompt, shellEnd);
  EXPECT_NE(menu, std::string::npos) << "the screen was not drawn again";
  EXPECT_LT(menu, console.find("...Thanks for waiting", shellEnd));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
