// Every drop-file format as a BBS hands it over: the real binary started with the
// file alone, the caller's facts as the door took them, and the file as the BBS
// finds it after the door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/dropfile_samples.h"
#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;

// The caller's name as the door stored it: the start of the first user record.
std::string StoredName(const TempDir& dir) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  return users.substr(0, users.find('\0'));
}

struct Format {
  const char* file;
  std::string bytes;
  const char* caller;  // as stored: the name, or the alias with UseHandles
};

std::vector<Format> Formats() {
  return {
      {"DOOR.SYS", testdrop::Join(testdrop::DoorSys()), "Jane Doe"},
      {"door32.sys",
       testdrop::Join({"2", "-1", "38400", "Example BBS 1.0", "7", "Jane Doe", "Jaydee", "50", "45", "1", "2"}),
       "Jane Doe"},
      {"DORINFO2.DEF", testdrop::Join(testdrop::DorInfo(), "\n"), "JANE DOE"},
      {"CHAIN.TXT", testdrop::Join(testdrop::ChainTxt()), "Jane Doe"},
      {"SFDOORS.DAT", testdrop::Join(testdrop::SfDoors()), "Jane Doe"},
      {"CALLINFO.BBS", testdrop::Join(testdrop::CallInfo()), "Jane Doe"},
      {"EXITINFO.BBS", testdrop::ExitInfo(testdrop::ExitLayout::kRa2), "Jane Doe"},
      {"EXITINFO.BBS", testdrop::ExitInfo(testdrop::ExitLayout::kRa1), "Jane Doe"},
      {"EXITINFO.BBS", testdrop::ExitInfo(testdrop::ExitLayout::kQuick, 903), "Jane Doe"},
  };
}

// A session on each format: level 50 at least, 45 minutes, ANSI, the caller's name
// stored, and the drop file as it was, since the session changed nothing.
TEST(DropFileE2eTest, EachFormatStartsASession) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(std::string(f.file) + " of " + std::to_string(f.bytes.size()) + " bytes");
    TempDir dir;
    dir.Write(f.file, f.bytes);
    // A level read short ends the door; the moment before the exit is no matter here.
    dir.Write("BALLOTRA.CFG", kNoExitDelay + "MinSecurity 50\r\n");
    Door door(dir);
    door.Start({"-NAD", "-N2"}, Line::kPipe);
    ASSERT_TRUE(door.WaitFor("Time Left: 45 mins"));
    EXPECT_NE(door.Sent().find("\x1b["), std::string::npos) << "ANSI";
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(StoredName(dir), f.caller);
    EXPECT_EQ(dir.Read(f.file), f.bytes);
  }
}

// -S lends a level for the session and MaximumDoorTime cuts the time: the BBS gets
// the caller's own level and all his minutes back, byte for byte the file it wrote,
// also when the door ends before the caller's record is loaded.
TEST(DropFileE2eTest, ReadBackFormatsGetTheCallersOwnLevelAndTimeBack) {
  for (const Format& f : Formats()) {
    if (std::string(f.file) != "DOOR.SYS" && std::string(f.file) != "EXITINFO.BBS") continue;
    SCOPED_TRACE(std::string(f.file) + " of " + std::to_string(f.bytes.size()) + " bytes");
    {
      TempDir dir;
      dir.Write(f.file, f.bytes);
      dir.Write("BALLOTRA.CFG", kNoExitDelay + "MaximumDoorTime 30\r\n");
      Door door(dir);
      door.Start({"-NAD", "-S200"}, Line::kPipe);
      ASSERT_TRUE(door.WaitFor("Time Left: 30 mins"));
      door.Type("Q");
      EXPECT_EQ(door.Wait(), 0);
      EXPECT_EQ(dir.Read(f.file), f.bytes);
    }
    TempDir dir;
    dir.Write(f.file, f.bytes);
    dir.Write("BALLOTRA.CFG", kNoExitDelay + "MinSecurity 300\r\n");
    Door door(dir);
    door.Start({"-NAD", "-S200"}, Line::kPipe);
    ASSERT_TRUE(door.WaitFor("Press"));
    door.Type("\r");
    EXPECT_EQ(door.Wait(), 10);
    EXPECT_EQ(dir.Read(f.file), f.bytes);
  }
}

// DOOR32.SYS's comm type 0 from a host that runs its doors on standard input and
// output: a local session only on a terminal, and not with -STDIO. A remote caller
// gets code page 437 as it is and no status line, and the sysop's console is the
// node's socket; a local one's terminal draws UTF-8 under the status line.
TEST(DropFileE2eTest, CommTypeZeroIsLocalOnlyAtATerminalWithoutStdio) {
  struct Case {
    const char* what;
    Line line;
    std::vector<std::string> options;
    bool remote;
  } cases[] = {
      {"a terminal", Line::kPty, {"-NAD"}, false},
      {"a terminal with -STDIO", Line::kPty, {"-NAD", "-STDIO"}, true},
      {"a pipe", Line::kPipe, {"-NAD"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("DOOR32.SYS", harness::Door32Sys({.commType = 0, .handle = -1}));
    dir.Write("BALLOTRA.CFG", harness::kNoExitDelay);
    dir.Write("MM50.ASC", "\xC4\xC4 Poll menu \xC4\xC4\r\n");
    Door door(dir);
    door.Start(c.options, c.line, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(door.WaitFor(c.remote ? "\xC4\xC4 Poll menu" : "\u2500\u2500 Poll menu"));
    EXPECT_EQ(dir.IsSocket("ballotra-node2.sock"), c.remote);  // made before anything is sent
    EXPECT_EQ(door.Sent().find("\0337\033[1;24r") == std::string::npos, c.remote) << "the status line";
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

TEST(DropFileE2eTest, UnusableFileEndsTheDoorWithOneLine) {
  TempDir dir;
  dir.Write("EXITINFO.BBS", std::string(300, '\xEE'));
  Door door(dir);
  door.Start({"-NAD"}, Line::kPipe);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Stdout(), "BaLlOtRa: Unable to use the drop file EXITINFO.BBS.\n");
  EXPECT_EQ(dir.Read("EXITINFO.BBS"), std::string(300, '\xEE'));
}

// A door killed while it wrote the drop file back leaves its new file beside it.
// The next start removes such a file once it is a minute old, and leaves a
// younger one, which a door on the same node may still be writing.
TEST(DropFileE2eTest, StartRemovesAStaleWriteBackLeftBesideTheDropFile) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.PathOf("node1")));
  const std::string sys = testdrop::Join(testdrop::DoorSys());
  dir.Write("node1/DOOR.SYS", sys);
  dir.Write("node1/DOOR.SYS.k1LL3d", sys.substr(0, 40));
  dir.Write("node1/DOOR.SYS.y0unG1", sys.substr(0, 40));
  const struct timespec tenMinutesAgo[2] = {{harness::NowSeconds() - 600, 0}, {harness::NowSeconds() - 600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.PathOf("node1/DOOR.SYS.k1LL3d").c_str(), tenMinutesAgo, 0), 0);
  Door door(dir);
  door.Start({"-NAD", "-Pnode1"}, Line::kPipe);
  ASSERT_TRUE(door.WaitFor(harness::kMenuPrompt));
  door.Type("Q");
  ASSERT_TRUE(door.WaitFor("Returning ..."));
  door.Type("\r");  // read: no ExitDelay's wait, and no BALLOTRA.CFG to say so
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.USR", "node1"}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf("node1")))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DOOR.SYS", "DOOR.SYS.y0unG1"}));
  EXPECT_EQ(dir.Read("node1/DOOR.SYS"), sys);
}

}  // namespace
