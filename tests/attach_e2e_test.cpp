// The sysop's console of a headless door, as a sysop meets it: the real door with a
// socket as the caller's line and no terminal, and `ballotra attach` on a pty.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/harness.h"

namespace {

using harness::Door;
using harness::Line;
using harness::TempDir;

constexpr char kSocketName[] = "ballotra-node2.sock";
// The menu of level 50 (Jane Doe's), with line characters of code page 437.
constexpr char kMenuFile[] = "\xC4\xC4 Poll menu \xC4\xC4\r\n";
constexpr char kMenuOnConsole[] = "\u2500\u2500 Poll menu \u2500\u2500";

class AttachE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("MM50.ASC", kMenuFile);
  }

  // A door on node 2 at its menu, its console socket in place.
  void StartDoor(Door& d) {
    d.Start({"-NAD"}, Line::kSocket);
    ASSERT_TRUE(d.WaitFor("Poll menu"));
    ASSERT_TRUE(dir.WaitForSocket(kSocketName, 2000));
  }

  std::unique_ptr<Door> Attach() {
    auto sysop = std::make_unique<Door>(dir);
    sysop->StartProgram(BALLOTRA_BINARY, {"attach", "2", dir.Path()}, Line::kPty);
    return sysop;
  }

  TempDir dir;
  Door door{dir};
};

TEST_F(AttachE2eTest, ASysopSeesTheScreenTypesDetachesAndComesBack) {
  StartDoor(door);
  auto sysop = Attach();
  // The screen as it is now, in UTF-8.
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));

  // The sysop's key that is no sysop key types as the caller's: V on an empty
  // question file says so on both screens.
  sysop->Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
  ASSERT_TRUE(sysop->WaitFor("Press [ENTER]"));
  sysop->Type("\r");
  ASSERT_TRUE(door.WaitFor("Poll menu"));
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));

  // Ctrl-] detaches; the terminal gets its modes back and a word.
  sysop->Type("\x1d");
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_NE(sysop->Sent().find("Detached from node 2."), std::string::npos);

  // The caller goes on as before.
  door.Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));

  // Attaching again shows what happened meanwhile; killing the attach process
  // leaves the caller alone.
  auto again = Attach();
  ASSERT_TRUE(again->WaitFor("Press [ENTER]"));
  ::kill(again->Pid(), SIGKILL);
  EXPECT_EQ(again->Wait(), 128 + SIGKILL);
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Poll menu"));

  // A third attach after the dead one works; the session's end ends it too.
  auto third = Attach();
  ASSERT_TRUE(third->WaitFor(kMenuOnConsole));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(third->Wait(), 0);
  EXPECT_NE(third->Sent().find("The session has ended on node 2."), std::string::npos);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

TEST_F(AttachE2eTest, ASecondConsoleIsRefused) {
  StartDoor(door);
  auto first = Attach();
  ASSERT_TRUE(first->WaitFor(kMenuOnConsole));
  auto second = Attach();
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("another console is attached to node 2"), std::string::npos) << second->Stderr();
  // The first one is still the sysop's.
  first->Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
  first->Type("\x1d");
  EXPECT_EQ(first->Wait(), 0);
  door.Type("\rQ");
  EXPECT_EQ(door.Wait(), 0);
}

TEST_F(AttachE2eTest, NoDoorNoConsole) {
  auto sysop = Attach();
  EXPECT_EQ(sysop->Wait(), 1);
  EXPECT_NE(sysop->Stderr().find("no door serves node 2 here"), std::string::npos) << sysop->Stderr();
}

// Whatever else holds the socket's name is left alone, and the caller is served
// without a console; a socket a killed door left is taken over.
TEST_F(AttachE2eTest, APlantedNameIsRefusedAndAStaleSocketReclaimed) {
  struct Case {
    const char* what;
    bool link;
  } cases[] = {{"a regular file", false}, {"a symbolic link", true}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir.PathOf(kSocketName));
    dir.Write("target", "the sysop's file");
    if (c.link)
      std::filesystem::create_symlink("target", dir.PathOf(kSocketName));
    else
      dir.Write(kSocketName, "the sysop's file");
    Door d(dir);
    d.Start({"-NAD"}, Line::kSocket);
    ASSERT_TRUE(d.WaitFor("Poll menu")) << c.what;
    auto sysop = Attach();
    EXPECT_EQ(sysop->Wait(), 1) << c.what;
    EXPECT_NE(sysop->Stderr().find("no console socket"), std::string::npos) << c.what << ": " << sysop->Stderr();
    d.Type("Q");
    EXPECT_EQ(d.Wait(), 0) << c.what;
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.PathOf(kSocketName))), c.link);
    EXPECT_EQ(dir.Read(kSocketName), "the sysop's file") << c.what;
    EXPECT_EQ(dir.Read("target"), "the sysop's file") << c.what;
  }
  std::filesystem::remove(dir.PathOf(kSocketName));

  // A BBS that kills the door's process group leaves the socket behind.
  {
    Door killed(dir);
    StartDoor(killed);
    ::kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(dir.IsSocket(kSocketName));
  auto late = Attach();
  EXPECT_EQ(late->Wait(), 1);
  EXPECT_NE(late->Stderr().find("stale"), std::string::npos) << late->Stderr();

  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

// What the sysop's keys do reaches a headless door through the socket as well: the
// status line on arrival, a chat both ways, and Alt+H ending the call with 2.
TEST_F(AttachE2eTest, TheSysopChatsAndHangsUpThroughTheSocket) {
  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  ASSERT_TRUE(sysop->WaitFor("Jane Doe"));  // the status line
  ASSERT_TRUE(sysop->WaitFor("Time 45"));

  sysop->Type("\033c");
  ASSERT_TRUE(door.WaitFor("placed you in chat mode"));
  sysop->Type("Hello");
  ASSERT_TRUE(door.WaitFor("Hello"));
  door.Type("Hi there");
  ASSERT_TRUE(sysop->WaitFor("Hi there"));
  sysop->Type("\033c");
  ASSERT_TRUE(door.WaitFor("Chat mode ended."));

  sysop->Type("\033h");
  EXPECT_EQ(door.Wait(), 2);
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

// The caller typing the same bytes does nothing of the sysop's (letters that are no
// menu key, so the menu takes none of them either).
TEST_F(AttachE2eTest, TheCallersEscapeSequencesAreOnlyHisTyping) {
  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  door.Type("\033h\033l\033j\033k");
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("chat mode"), std::string::npos);
  EXPECT_EQ(sysop->Wait(), 0);
}

}  // namespace
