// The log as a sysop finds it: the real door with -LOG, the file left behind read
// line by line, with the time of day checked for its form (the clock is real).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;

const std::map<std::string, std::string> kUtc{{"TZ", "UTC"}};

// An event line: the hour right-aligned in two columns, so the text is in column 13.
const std::regex kEvent("> ( [0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]  (.*)");
const std::regex kHeader(
    "----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-3][0-9] "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2,}, BaLlOtRa");

// The lines of a CR LF file; a line without its CR LF at the end is kept as it is.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(file.substr(at, end - at));
  if (at < file.size()) lines.push_back(file.substr(at));
  return lines;
}

// One session's block: empty line, header, then the texts of its event lines.
struct Block {
  std::string header;
  std::vector<std::string> events;
};

std::vector<Block> Blocks(const std::string& file) {
  std::vector<Block> blocks;
  std::vector<std::string> lines = Lines(file);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() && i + 1 < lines.size() && std::regex_match(lines[i + 1], kHeader)) {
      blocks.push_back({lines[++i], {}});
      continue;
    }
    std::smatch m;
    if (blocks.empty() || !std::regex_match(lines[i], m, kEvent)) {
      ADD_FAILURE() << "not a log line: \"" << lines[i] << "\"";
      continue;
    }
    blocks.back().events.push_back(m[2]);
  }
  return blocks;
}

// Today's header in UTC, as the door under TZ=UTC writes it.
std::string HeaderOf(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%a %d %b ", &tm);
  return "----------  " + std::string(date) + std::to_string(tm.tm_year) + ", BaLlOtRa";
}

void Quit(Door& door) {
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(LogE2eTest, SessionWithAPostedQuestion) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  const std::time_t before = harness::NowSeconds();
  Door door(dir);
  door.Start({"-NAD", "-log"}, Line::kPipe, kUtc);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("A");
  ASSERT_TRUE(door.WaitFor("Add A Question"));
  door.Type("Y1NBest pizza?\rMargherita\rFunghi\r\rYNY");
  Quit(door);
  const std::time_t after = harness::NowSeconds();

  std::vector<Block> blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].header == HeaderOf(before) || blocks[0].header == HeaderOf(after)) << blocks[0].header;
  EXPECT_EQ(blocks[0].events,
            (std::vector<std::string>{"Jane Doe entering door", "User adding questions: Best pizza?",
                                      "User has voted on 0 question(s)", "Exiting door with errorlevel 0"}));

  // The next call appends its own block after an empty line.
  Door next(dir);
  next.Start({"-NAD", "-LOG"}, Line::kPipe, kUtc);
  Quit(next);
  blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].events.front(), "Jane Doe entering door");
  EXPECT_EQ(blocks[1].events.back(), "Exiting door with errorlevel 0");
}

TEST(LogE2eTest, CarrierLossClosesWithItsOwnLine) {
  for (Line line : {Line::kPipe, Line::kPty}) {
    SCOPED_TRACE(int(line));
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    Door door(dir);
    door.Start({"-NAD", "-LOG"}, line);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    door.CloseLine();
    EXPECT_EQ(door.Wait(), 1);
    std::vector<Block> blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].events, (std::vector<std::string>{"Jane Doe entering door", "User has voted on 0 question(s)",
                                                          "Carrier lost, exiting door"}));
  }
}

// A vote is recorded before its results wait for Enter; a caller who drops the line
// there has voted, and the exit line counts it.
TEST(LogE2eTest, AVoteCountsWhenTheLineDropsAtItsResults) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", testrec::Question{}.Bytes());
  Door door(dir);
  door.Start({"-NAD", "-LOG"}, Line::kPipe);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("V");
  ASSERT_TRUE(door.WaitFor("Enter answer number"));
  door.Type("2\r");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 1);
  std::vector<Block> blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].events, (std::vector<std::string>{"Jane Doe entering door", "User has voted on 1 question(s)",
                                                        "Carrier lost, exiting door"}));
}

TEST(LogE2eTest, ConfigurationAndAnUnusableLog) {
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> options;
    const char* file;  // where the log is, or none
  };
  const Case cases[] = {
      {"no switch, no log", "", {"-NAD"}, nullptr},
      {"DisableLogging beats the switch", "DisableLogging\r\n", {"-NAD", "-LOG"}, nullptr},
      {"LogFileName", "LogFileName POLL.LOG\r\n", {"-NAD", "-LOG"}, "POLL.LOG"},
      // DoorDir moves the door, but the relative name is from where the BBS started it.
      {"DoorDir", "DoorDir work\r\nLogFileName logs/POLL.LOG\r\n", {"-NAD", "-LOG"}, "logs/POLL.LOG"},
      {"a log that cannot be opened", "LogFileName AWAY\r\n", {"-NAD", "-LOG"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay + c.config);
    for (const char* sub : {"work", "logs", "AWAY"})  // AWAY: a directory where the log would be
      std::filesystem::create_directory(dir.PathOf(sub));
    Door door(dir);
    door.Start(c.options);
    Quit(door);
    EXPECT_NE(door.Sent().find("You have voted on 0 question(s)"), std::string::npos);
    std::vector<std::string> logs;
    for (const std::string& name : dir.Files())
      if (name.size() > 4 && name.substr(name.size() - 4) == ".LOG") logs.push_back(name);
    const bool topLevel = c.file != nullptr && std::string(c.file).find('/') == std::string::npos;
    EXPECT_EQ(logs, topLevel ? std::vector<std::string>{c.file} : std::vector<std::string>{});
    EXPECT_FALSE(dir.Exists("work/POLL.LOG"));
    if (c.file != nullptr) {
      std::vector<Block> blocks = Blocks(dir.Read(c.file).value_or(""));
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_EQ(blocks[0].events.size(), 3u);
    }
  }
}

// A symbolic link at the log's name is not followed: neither the file it points
// to nor a dangling link's target is written, and the call goes on without a log.
TEST(LogE2eTest, ASymbolicLinkAtTheLogsNameIsNotFollowed) {
  for (const char* target : {"precious", "made-by-the-log"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("precious", "keep\n");
    ASSERT_EQ(::symlink(dir.PathOf(target).c_str(), dir.PathOf("BALLOTRA.LOG").c_str()), 0);
    Door door(dir);
    door.Start({"-NAD", "-LOG"});
    Quit(door);
    EXPECT_NE(door.Sent().find("You have voted on 0 question(s)"), std::string::npos);
    EXPECT_EQ(dir.Read("precious"), "keep\n");
    EXPECT_FALSE(dir.Exists("made-by-the-log"));
  }
}

// The log on a full disk: a small tmpfs of its own (mounted in a mount namespace
// of the test's, so nothing outlives it; skipped where the test may not mount),
// filled but for a little room in the log's last page. The lines that do not fit
// are lost whole; the log never holds a piece of one, and the next call's block,
// once there is room, follows the last whole line.
TEST(LogE2eTest, AFullDiskLeavesWholeLinesOnly) {
  TempDir dir;
  const std::string disk = dir.PathOf("disk");
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};

  constexpr size_t kPage = 4096, kRoom = 100;  // room for the block's start, not for a line more
  std::string old = "\r\n----------  Sun 03 Mar 96, BaLlOtRa\r\n";
  const std::string line = ">  9:00:00  Some Caller entering door\r\n";
  while (old.size() + 2 * line.size() < kPage - kRoom) old += line;
  old += ">  9:00:01  " + std::string(kPage - kRoom - old.size() - 14, 'x') + "\r\n";
  dir.Write("disk/BALLOTRA.LOG", old);
  int filler = ::open(dir.PathOf("disk/FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(filler, 0);
  const std::string chunk(512, 'f');
  while (::write(filler, chunk.data(), chunk.size()) > 0) {}
  ::close(filler);

  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "LogFileName disk/BALLOTRA.LOG\r\n");
  Door door(dir);
  door.Start({"-NAD", "-LOG"}, Line::kPipe, kUtc);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("A");
  ASSERT_TRUE(door.WaitFor("Add A Question"));
  door.Type("Y1NBest pizza?\rMargherita\rFunghi\r\rYNY");
  Quit(door);
  std::string log = dir.Read("disk/BALLOTRA.LOG").value_or("");
  EXPECT_TRUE(log.starts_with(old));
  EXPECT_TRUE(log.ends_with("\r\n"));
  std::vector<Block> blocks = Blocks(log);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].events, std::vector<std::string>{"Jane Doe entering door"});

  ASSERT_EQ(::unlink(dir.PathOf("disk/FILLER").c_str()), 0);
  Door next(dir);
  next.Start({"-NAD", "-LOG"}, Line::kPipe, kUtc);
  Quit(next);
  blocks = Blocks(dir.Read("disk/BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].events, std::vector<std::string>{"Jane Doe entering door"});
  EXPECT_EQ(blocks[2].events, (std::vector<std::string>{"Jane Doe entering door", "User has voted on 0 question(s)",
                                                        "Exiting door with errorlevel 0"}));
}

// Several nodes share one log: each door appends its lines while the others do,
// and every line must come out whole, each block's header with its entering line.
TEST(LogE2eTest, NodesAppendingAtOnceNeverSplitALine) {
  constexpr int kNodes = 8;
  constexpr int kRounds = 3;
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  std::vector<std::string> names;
  for (int node = 1; node <= kNodes; ++node) {
    // Names as long as a drop file allows, so that lines are long.
    std::string name = "Caller Number " + std::to_string(node) + " Of The Busy Node";
    name.resize(35, 'x');
    names.push_back(name);
    Caller caller;
    caller.name = name;
    caller.node = node;
    std::filesystem::create_directory(dir.PathOf("node" + std::to_string(node)));
    dir.Write("node" + std::to_string(node) + "/DOOR.SYS", harness::DoorSys(caller));
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Door>> doors;
    for (int node = 1; node <= kNodes; ++node) {
      doors.push_back(std::make_unique<Door>(dir));
      doors.back()->Start({"-NAD", "-LOG", "-N" + std::to_string(node), "-Pnode" + std::to_string(node)});
    }
    for (auto& door : doors) ASSERT_TRUE(door->WaitFor(kMenuPrompt, 30000));
    for (auto& door : doors) door->Type("Q", 0);
    for (auto& door : doors) EXPECT_EQ(door->Wait(30000), 0);
  }

  std::vector<Block> blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(blocks.size(), size_t(kNodes * kRounds));
  std::map<std::string, int> count;
  for (const Block& b : blocks) {
    ASSERT_FALSE(b.events.empty());
    // The header and the entering line go in with one write.
    const std::string suffix = " entering door";
    ASSERT_GT(b.events[0].size(), suffix.size());
    ASSERT_EQ(b.events[0].substr(b.events[0].size() - suffix.size()), suffix);
    for (const std::string& e : b.events) ++count[e];
  }
  std::map<std::string, int> expected;
  for (const std::string& name : names) expected[name + " entering door"] = kRounds;
  expected["User has voted on 0 question(s)"] = kNodes * kRounds;
  expected["Exiting door with errorlevel 0"] = kNodes * kRounds;
  EXPECT_EQ(count, expected);
}

// Why a failure happened goes where the sysop looks, beside the door's fixed texts,
// which stay as they were: a line in the log (with -LOG) and one on standard
// error, unless the caller's line is standard output, where he would read it.

// The door's directory for a door that runs as a user the permission bits bind.
void OpenToAll(const TempDir& dir, std::filesystem::perms perms = std::filesystem::perms::all) {
  std::filesystem::permissions(dir.Path(), perms);
}

// Every event of every block of a log.
std::vector<std::string> Events(const std::string& log) {
  std::vector<std::string> events;
  for (const Block& b : Blocks(log)) events.insert(events.end(), b.events.begin(), b.events.end());
  return events;
}

// A start-up failure comes before anybody has entered: its line is a block of its
// own in the log, under the usual header.
TEST(CauseE2eTest, AnUnusableDropFileSaysWhichAndWhy) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    bool unreadable;
    const char* why;
  };
  const Case cases[] = {
      {"a size of no layout", "EXITINFO.BBS", std::string(300, '\xEE'), false,
       "300 bytes, the size of no known layout (2363, 1868, or 453 to 999)"},
      {"an empty file", "DOOR.SYS", "", false, "empty"},
      {"no name", "DOOR.SYS", harness::DoorSys({.name = ""}), false, "no caller's name on line 10"},
      {"neither name nor alias", "DOOR32.SYS", harness::Door32Sys({.name = "", .alias = ""}), false,
       "no caller's name on line 6 or 7"},
      {"a file the door may not read", "DOOR.SYS", harness::DoorSys({}), true, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    OpenToAll(dir);
    dir.Write(c.file, c.bytes);
    if (c.unreadable) std::filesystem::permissions(dir.PathOf(c.file), std::filesystem::perms::none);
    Door door(dir);
    door.Unprivileged();
    door.Start({"-NAD", "-LOG"}, Line::kPipe, kUtc);
    EXPECT_EQ(door.Wait(), 0);
    const std::string why = std::string("Unable to use the drop file ") + c.file + ": " + c.why;
    EXPECT_EQ(door.Stdout(), std::string("BaLlOtRa: Unable to use the drop file ") + c.file + ".\n");
    EXPECT_EQ(door.Stderr(), "BaLlOtRa: " + why + "\n");
    std::vector<Block> blocks = Blocks(dir.Read("BALLOTRA.LOG").value_or(""));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].events, std::vector<std::string>{why});
    EXPECT_EQ(dir.Read(c.file), c.bytes);
  }

  // Without -LOG, standard error alone.
  TempDir dir;
  dir.Write("DOOR.SYS", "");
  Door door(dir);
  door.Start({"-NAD"});
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Stderr(), "BaLlOtRa: Unable to use the drop file DOOR.SYS: empty\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(CauseE2eTest, AConfigurationThatCannotBeUsedSaysWhy) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* config;  // BALLOTRA.CFG, or none
    const char* fixed;
    const char* why;
  };
  const Case cases[] = {
      {"a -C file that is not there",
       {"-CNOSUCH.CFG"},
       nullptr,
       "Unable to access configuration file.",
       "Unable to access configuration file NOSUCH.CFG: No such file or directory"},
      {"a -C file the door may not read",
       {"-CPOLL.CFG"},
       nullptr,
       "Unable to access configuration file.",
       "Unable to access configuration file POLL.CFG: Permission denied"},
      {"a DoorDir that is not there",
       {},
       "DoorDir nowhere\r\n",
       "Unable to change to the door directory.",
       "Unable to change to the door directory nowhere: No such file or directory"},
      {"a custom drop file without a name",
       {},
       "CustomFileName CUSTOM.DRP\r\nCustomFileLine Ignore\r\nCustomFileLine UserName\r\n",
       "Unable to use the drop file CUSTOM.DRP.",
       "Unable to use the drop file CUSTOM.DRP: no caller's name in the lines CustomFileLine describes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    OpenToAll(dir);
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("CUSTOM.DRP", "anything\r\n\r\n");
    dir.Write("POLL.CFG", kNoExitDelay);
    std::filesystem::permissions(dir.PathOf("POLL.CFG"), std::filesystem::perms::none);
    if (c.config) dir.Write("BALLOTRA.CFG", c.config);
    Door door(dir);
    door.Unprivileged();
    std::vector<std::string> options{"-NAD", "-LOG"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    door.Start(options, Line::kPipe, kUtc);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Stdout(), std::string("BaLlOtRa: ") + c.fixed + "\n");
    EXPECT_EQ(door.Stderr(), std::string("BaLlOtRa: ") + c.why + "\n");
    EXPECT_EQ(Events(dir.Read("BALLOTRA.LOG").value_or("")), std::vector<std::string>{c.why});
  }
}

// A user file the door cannot use ends the call at once; the sysop learns which
// file and why, also for a directory the door may not write its new file in.
TEST(CauseE2eTest, AUserFileThatCannotBeUsedSaysWhichAndWhy) {
  enum class Fault { kDirectoryAtItsName, kClosedDirectory };
  struct Case {
    const char* what;
    Fault fault;
    Line line;
    const char* why;  // after the file's path
  };
  const Case cases[] = {
      {"a directory at its name, a socket line", Fault::kDirectoryAtItsName, Line::kSocket, "Is a directory"},
      {"a directory at its name, standard output the line", Fault::kDirectoryAtItsName, Line::kPipe, "Is a directory"},
      {"a directory the door may not write in", Fault::kClosedDirectory, Line::kSocket,
       "missing, and it cannot be made: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write(c.line == Line::kSocket ? "DOOR32.SYS" : "DOOR.SYS",
              c.line == Line::kSocket ? harness::Door32Sys({}) : harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay + "LogFileName logs/BALLOTRA.LOG\r\n");
    std::filesystem::create_directory(dir.PathOf("logs"));
    std::filesystem::permissions(dir.PathOf("logs"), std::filesystem::perms::all);
    if (c.fault == Fault::kDirectoryAtItsName) std::filesystem::create_directory(dir.PathOf("BALLOTRA.USR"));
    using std::filesystem::perms;
    const perms readOnly = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec;
    OpenToAll(dir, c.fault == Fault::kClosedDirectory ? readOnly : perms::all);
    Door door(dir);
    door.Unprivileged();
    door.Start({"-NAD", "-LOG"}, c.line, kUtc);
    ASSERT_TRUE(door.WaitFor("Unable to access user file. File may be locked or full.\n\r"));
    ASSERT_TRUE(door.WaitFor(harness::kPause));
    door.Type("\r");
    EXPECT_EQ(door.Wait(), 1);
    const std::string why = "Unable to access user file " + dir.PathOf("BALLOTRA.USR") + ": " + c.why;
    EXPECT_EQ(door.Stderr(), c.line == Line::kSocket ? "BaLlOtRa: " + why + "\n" : "");
    EXPECT_EQ(door.Sent().find(dir.Path()), std::string::npos) << "the caller saw the sysop's line";
    EXPECT_EQ(Events(dir.Read("logs/BALLOTRA.LOG").value_or("")),
              (std::vector<std::string>{"Jane Doe entering door", why, "Exiting door with errorlevel 1"}));
  }
}

// Later in the call: the question file that cannot be counted, the caller's
// answers that cannot be saved as he leaves.
TEST(CauseE2eTest, DataFilesThatFailInTheCallSayWhichAndWhy) {
  {
    SCOPED_TRACE("a directory at the question file's name");
    TempDir dir;
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    std::filesystem::create_directory(dir.PathOf("BALLOTRA.QST"));
    Door door(dir);
    door.Start({"-NAD", "-LOG", "-FC"}, Line::kSocket, kUtc);
    ASSERT_TRUE(door.WaitFor("No questions have been created so far.\n\r"));
    ASSERT_TRUE(door.WaitFor(harness::kPause));
    door.Type("\r");
    EXPECT_EQ(door.Wait(), 10);
    const std::string why = "Unable to access the question file " + dir.PathOf("BALLOTRA.QST") + ": Is a directory";
    EXPECT_EQ(door.Stderr(), "BaLlOtRa: " + why + "\n");
    std::vector<std::string> events = Events(dir.Read("BALLOTRA.LOG").value_or(""));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], why);
  }
  for (Line line : {Line::kSocket, Line::kPipe}) {
    SCOPED_TRACE(line == Line::kSocket ? "a read-only user file, a socket line" : "the same, standard output the line");
    TempDir dir;
    OpenToAll(dir);
    dir.Write(line == Line::kSocket ? "DOOR32.SYS" : "DOOR.SYS",
              line == Line::kSocket ? harness::Door32Sys({}) : harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("BALLOTRA.USR", testrec::UserBytes("Jane Doe"));
    std::filesystem::permissions(dir.PathOf("BALLOTRA.USR"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::others_read);
    Door door(dir);
    door.Unprivileged();
    door.Start({"-NAD", "-LOG"}, line, kUtc);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    door.Type("Q");
    ASSERT_TRUE(door.WaitFor("Unable to access the user file.\n\r"));
    ASSERT_TRUE(door.WaitFor(harness::kPause));
    door.Type("\r");
    EXPECT_EQ(door.Wait(), 0);
    const std::string why = "Unable to access the user file " + dir.PathOf("BALLOTRA.USR") + ": Permission denied";
    EXPECT_EQ(door.Stderr(), line == Line::kSocket ? "BaLlOtRa: " + why + "\n" : "");
    EXPECT_EQ(Events(dir.Read("BALLOTRA.LOG").value_or("")),
              (std::vector<std::string>{"Jane Doe entering door", why, "User has voted on 0 question(s)",
                                        "Exiting door with errorlevel 0"}));
  }
}

// A drop file the BBS reads back but that cannot be replaced: the log said so
// already; a door on a socket line says it on standard error too.
TEST(CauseE2eTest, ADropFileThatCannotBeWrittenBackSaysWhy) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  std::filesystem::permissions(dir.PathOf("DOOR.SYS"), std::filesystem::perms::owner_read);
  Door door(dir);
  door.Start({"-NAD", "-LOG", "-H" + std::to_string(harness::kSocketFd)}, Line::kSocketAndConsole, kUtc);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(door.WaitForStdout(kMenuPrompt));
  door.TypeOnConsole("\033[A");  // a minute more: the BBS is to get it back
  ASSERT_TRUE(door.WaitForStdout("Time 46"));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  const std::string why = "Unable to write the drop file back: " + dir.PathOf("DOOR.SYS") + ": read-only";
  EXPECT_EQ(door.Stderr(), "BaLlOtRa: " + why + "\n");
  std::vector<std::string> events = Events(dir.Read("BALLOTRA.LOG").value_or(""));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], why);
  EXPECT_EQ(dir.Read("DOOR.SYS"), harness::DoorSys({}));
}

}  // namespace
