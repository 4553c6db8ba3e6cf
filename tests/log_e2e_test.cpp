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

}  // namespace
