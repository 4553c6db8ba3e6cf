// The door's start-up as a BBS and a caller meet it: the real binary, its drop
// files and configuration file in a fresh directory, over pipes, a pty and a socket.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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
using namespace std::literals;

constexpr char kNoDropFile[] = "\nBaLlOtRa v3.2 - No dropfile found!\nTo start in Local mode type:\nBALLOTRA -L\n";

// The caller's name as the door stored it: the start of the first user record.
std::string StoredName(const TempDir& dir) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  return users.substr(0, users.find('\0'));
}

std::string Rep(const char* s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST(StartupE2eTest, NoDropFilePrintsTheLocalModeHint) {
  TempDir dir;
  Door door(dir);
  door.Start({"-NAD"});
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_EQ(door.Stdout(), kNoDropFile);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{});
}

// The hint stays as it is on standard output; standard error (and the log, with
// -LOG) says where the door looked and for which names, in the order it did.
TEST(StartupE2eTest, NoDropFileSaysWhereTheDoorLooked) {
  const std::string kNames =
      "; looked for DOOR32.SYS, EXITINFO.BBS, DOOR.SYS, CHAIN.TXT, CALLINFO.BBS, DORINFO1.DEF, DORINFO.1, "
      "DORINFO.DEF, SFDOORS.DAT, in any case";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    std::string places;  // "@" stands for the door's directory
    std::string names = "";
  };
  const Case cases[] = {
      {"nothing named", {}, {}, "@ (the current directory)"},
      {"-P a directory, the BBS's variables that are set",
       {"-Pnode2", "-N2"},
       {{"RA", "/bbs/ra"}, {"BBS", "/bbs"}, {"QUICK", ""}},
       "@/node2 (-P or BBSDir), @ (the current directory), /bbs/ra (RA), /bbs (BBS)",
       "; looked for DOOR32.SYS, EXITINFO.BBS, DOOR.SYS, CHAIN.TXT, CALLINFO.BBS, DORINFO2.DEF, DORINFO.2, "
       "DORINFO1.DEF, DORINFO.DEF, SFDOORS.DAT, in any case"},
      {"-P a drop file that is not there",
       {"-Pnode2/DOOR.SYS"},
       {},
       "@/node2/DOOR.SYS (-P or BBSDir), @ (the current directory)"},
      {"-P neither",
       {"-Pnowhere"},
       {},
       "@/nowhere (-P or BBSDir: neither a directory nor a drop file's name), @ (the current directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("node2"));
    Door door(dir);
    std::vector<std::string> options{"-NAD", "-LOG"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    door.Start(options, Line::kPipe, c.env);
    EXPECT_EQ(door.Wait(), 10);
    EXPECT_EQ(door.Stdout(), kNoDropFile);
    std::string places = c.places;
    for (size_t at; (at = places.find('@')) != std::string::npos;) places.replace(at, 1, dir.Path());
    const std::string why = "No drop file found in " + places + (c.names.empty() ? kNames : c.names);
    EXPECT_EQ(door.Stderr(), "BaLlOtRa: " + why + "\n");
    // A block of its own: the empty line, the header, the line; nobody entered.
    const std::string log = dir.Read("BALLOTRA.LOG").value_or("");
    EXPECT_TRUE(log.starts_with("\r\n----------  ")) << log;
    EXPECT_TRUE(log.ends_with(", BaLlOtRa\r\n" + log.substr(log.rfind("\r\n>") + 2, 12) + why + "\r\n")) << log;
  }
}

TEST(StartupE2eTest, DropFilesElsewhereAreOnlyFoundWhereTheyAreNamed) {
  // A drop file in a subdirectory is found through -P, and not without it.
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("NODE2"));
  dir.Write("NODE2/DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  {
    Door door(dir);
    door.Start({"-NAD"});
    EXPECT_EQ(door.Wait(), 10);
    EXPECT_EQ(door.Stdout(), kNoDropFile);
  }
  Door door(dir);
  door.Start({"-NAD", "-P" + dir.PathOf("NODE2")});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Jane Doe");
}

TEST(StartupE2eTest, MissingNamedConfigurationFileIsFatal) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  Door door(dir);
  door.Start({"-NAD", "-CNOSUCH.CFG"});
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Stdout(), "BaLlOtRa: Unable to access configuration file.\n");
}

// A bad -N or -H is the sysop's to fix: one line as the other fatal start-up
// messages, their exit code, nothing sent to the caller or written, and no name
// box for an -L before it.
TEST(StartupE2eTest, BadNodeOrLineAddressIsFatal) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{"-NAD", "-N70000"}, "BaLlOtRa: -N70000: -N takes a node number from 1 to 65535.\n"},
      {{"-L", "-Helo"}, "BaLlOtRa: -Helo: -H takes host:port, [IPv6]:port or a socket descriptor.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    Door door(dir);
    door.Start(c.options);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Stdout(), c.out);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST(StartupE2eTest, DoorSysSessionOverPipes) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  dir.Write("MM50.ASC", "the menu of level 50\r\n");
  door.Start({"-NAD"}, Line::kPipe);
  ASSERT_TRUE(door.WaitFor("the menu of level 50"));
  door.Type("xyQ");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Jane Doe");
  EXPECT_TRUE(dir.Exists("DOOR.SYS"));
}

TEST(StartupE2eTest, DoorSysSessionOverAPty) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({.name = "Pat Pty"}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  door.Start({"-NAD"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Pat Pty");
  EXPECT_NE(door.Sent().find("mins\n\r"), std::string::npos) << "the pty must pass line ends unchanged";
}

TEST(StartupE2eTest, Door32SysSessionOverASocketWithTelnet) {
  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({.name = "Sue Socket", .security = 20}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door door(dir);
  dir.Write("MM20.ASC", "the menu of level 20\r\n");
  door.Start({"-NAD"}, Line::kSocket);
  ASSERT_TRUE(door.WaitFor("the menu of level 20"));
  // Telnet commands and a CR NUL line end are the client's, not keys.
  door.Type("\377\373\030\377\375\001\377\372\030\000xterm\377\360\r\000Q"sv);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Sue Socket");
  EXPECT_EQ(door.Stdout().find("the menu"), std::string::npos) << "the caller's text went to stdout";
}

// A real telnet client on a pty, connected over TCP to a door holding the socket.
TEST(StartupE2eTest, RealTelnetClient) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client installed";
  harness::Listener listener(1);
  ASSERT_GE(listener.Fd(), 0);

  TempDir dir;
  dir.Write("DOOR32.SYS", harness::Door32Sys({.name = "Tom Telnet"}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door client(dir);
  client.StartProgram("/usr/bin/telnet", {"127.0.0.1", std::to_string(listener.Port())}, Line::kPty);
  int connection = listener.Accept();
  listener.Close();
  ASSERT_GE(connection, 0) << "telnet did not connect";
  Door door(dir);
  door.StartOnSocket({"-NAD"}, connection);
  close(connection);

  ASSERT_TRUE(client.WaitFor(kMenuPrompt));
  client.Type("xq");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(client.Wait(), -1);
}

TEST(StartupE2eTest, ClosingTheLineEndsTheDoorWithCodeOne) {
  for (Line line : {Line::kPipe, Line::kPty, Line::kSocket}) {
    SCOPED_TRACE(int(line));
    TempDir dir;
    if (line == Line::kSocket) {
      dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    } else {
      dir.Write("DOOR.SYS", harness::DoorSys({}));
    }
    Door door(dir);
    door.Start({"-NAD"}, line);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    auto start = std::chrono::steady_clock::now();
    door.CloseLine();
    EXPECT_EQ(door.Wait(3000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(StartupE2eTest, TerminalDetection) {
  const Caller plain{.graphics = "NG"};
  {
    // -NAD: no query goes out and the drop file's plain terminal stays.
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys(plain));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    Door door(dir);
    door.Start({"-NAD"});
    ASSERT_TRUE(door.WaitFor("< BALLOTRA v3.2 >"));
    EXPECT_EQ(door.Sent().find("\033[6n"), std::string::npos);
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
  {
    // A cursor report answers the ANSI query.
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys(plain));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    Door door(dir);
    door.Start({});
    ASSERT_TRUE(door.WaitFor("\033[6n\r    \r"));
    door.Type("\033[1;1R");
    ASSERT_TRUE(door.WaitFor("v3.2\n\r"));  // the end of the graphic logo's first line
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
  {
    // No answer: detection gives up and never switches a mode off.
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    Door door(dir);
    door.Start({});
    ASSERT_TRUE(door.WaitFor("\033[6n\r    \r"));
    ASSERT_TRUE(door.WaitFor("v3.2\n\r"));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

TEST(StartupE2eTest, SecurityOverrideIsTheLevelInForce) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("MM200.ASC", "the menu of level 200\r\n");
  dir.Write("MM50.ASC", "the menu of level 50\r\n");
  for (auto [option, level] : {std::pair{"-S200", "200"}, {"-S", "50"}, {"-S-1", "50"}}) {
    Door door(dir);
    door.Start({"-NAD", option});
    ASSERT_TRUE(door.WaitFor(std::string("the menu of level ") + level + "\r\n")) << option;
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
}

TEST(StartupE2eTest, ConfigurationFileIsReadOnlyWhenPresent) {
  struct Row {
    const char* name;  // nullptr: no file
    bool directory;
    std::vector<std::string> options;
    bool tnw;
  };
  const Row rows[] = {
      {nullptr, false, {}, false},
      {"BALLOTRA.CFG", false, {}, true},
      {"ballotra.cfg", false, {}, true},
      {"BALLOTRA.CFG", true, {}, false},
      // Without the door's own file the kit must not fall back to a name of its own.
      {"door.cfg", false, {}, false},
      {"OTHER.CFG", false, {"-COTHER.CFG"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "none");
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    if (row.name && row.directory) std::filesystem::create_directory(dir.PathOf(row.name));
    if (row.name && !row.directory) dir.Write(row.name, "; the door's scheme\r\ncolorscheme tnw\r\n");
    Door door(dir);
    std::vector<std::string> options{"-NAD"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    door.Start(options);
    ASSERT_TRUE(door.WaitFor("Enter yer choice "));
    door.Type("Q");
    ASSERT_TRUE(door.WaitFor("Returning ..."));
    door.Type("\r");  // the caller has read it: no ExitDelay's wait, whichever file was read
    EXPECT_EQ(door.Sent().find(kMenuPrompt) == std::string::npos, row.tnw);
    EXPECT_EQ(door.Wait(), 0);
  }
}

// Run where the door's data files are not (the sysop's nightly event in the
// wrong directory), -M says so, creates nothing and still ends with 10.
TEST(StartupE2eTest, MaintenanceRunEndsWithTen) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  Door door(dir);
  door.Start({"-M"}, Line::kPipe);
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_EQ(door.Sent().find("Starting in local mode"), std::string::npos);
  EXPECT_EQ(door.Sent().find("Press [ENTER]"), std::string::npos);
  EXPECT_EQ(door.Sent(),
            "No data files in " + std::filesystem::canonical(dir.Path()).string() + ": nothing to pack.\r\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(StartupE2eTest, TwoNodesRunAtOnceInOneDirectory) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Door first(dir), second(dir);
  first.Start({"-NAD", "-N1"});
  second.Start({"-NAD", "-N2"});
  ASSERT_TRUE(first.WaitFor(kMenuPrompt));
  ASSERT_TRUE(second.WaitFor(kMenuPrompt));
  second.Type("Q");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(first.Running());
  first.Type("q");
  EXPECT_EQ(first.Wait(), 0);
}

// The -L name box on the local console: a pty, as the sysop's own screen.
class LocalLoginE2eTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(LocalLoginE2eTest, BoxIsDrawnAndEscCancels) {
  Door door(dir);
  door.Start({"-NAD", "-L"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor("\033[9;43H"));
  const std::string rows =
      "\033[0;34;46m"
      "\033[7;1H\311" +
      Rep("\315", 77) + "\273" + "\033[8;1H\272 BaLlOtRa v3.2" + Rep(" ", 63) + "\272" +
      "\033[9;1H\272 Starting in local mode input your name: " + Rep("\260", 35) + " \272" + "\033[10;1H\310" +
      Rep("\315", 77) + "\274";
  EXPECT_NE(door.Sent().find("\033[2J" + rows), std::string::npos) << "raw code page 437 under LANG=C";
  EXPECT_NE(door.Sent().find("\033[11;3HEnter starts the session (with no name, under the sysop's). Esc cancels."),
            std::string::npos);
  door.Type("ab\033");
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_NE(
      door.Sent().find("\272 Starting in local mode input your name: \260 Canceled ... " + Rep("\260", 20) + " \272"),
      std::string::npos);
  EXPECT_NE(door.Sent().find("\033[12;1H"), std::string::npos);
}

TEST_F(LocalLoginE2eTest, TypedNameRunsTheLocalSession) {
  Door door(dir);
  door.Start({"-NAD", "-L"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor("\033[9;43H"));
  door.Type("jOHN sMITH\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "John Smith");
  // The shell's prompt that follows starts on a line of its own.
  // (The console keeps its terminal's output processing: CR LF may come as CR CR LF.)
  const std::string& sent = door.Sent();
  std::string after = sent.substr(sent.rfind("Returning ...") + 13);
  // The status line comes down first: the whole terminal scrolls again, its row blank.
  const std::string takeDown = "\0337\033[r\033[25;1H\033[0m\033[2K\0338";
  size_t down = after.find(takeDown);
  ASSERT_NE(down, std::string::npos) << after;
  after.erase(down, takeDown.size());
  EXPECT_EQ(after.find_first_not_of("\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.back(), '\n');
}

TEST_F(LocalLoginE2eTest, EmptyNameRunsUnderTheSysopsName) {
  dir.Write("BALLOTRA.CFG", "SysopName Sam Sysop\r\n");
  Door door(dir);
  door.Start({"-NAD", "-L", "-S77"}, Line::kPty);
  ASSERT_TRUE(door.WaitFor("\033[9;43H"));
  dir.Write("MM77.ASC", "the menu of level 77\r\n");
  door.Type("   \r");
  ASSERT_TRUE(door.WaitFor("the menu of level 77"));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Sam Sysop");
}

}  // namespace
