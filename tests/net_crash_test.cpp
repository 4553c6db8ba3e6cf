// ballotra-net killed at any moment of an import or an export: the real binary,
// SIGKILL after delays spread over the time an uninterrupted run takes, then the
// repair that every start runs (here the next ballotra-net run's). The question
// file, the user file and BALLOTRA.NET must come out all old or all new, and once
// the run is done over, every tally must count exactly once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/ftn_bytes.h"
#include "tests/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kKills = 60;

std::string Config(const std::string& address, const std::string& dir) {
  return "NetworkAddress " + address + "\r\nNetworkArea BALLOTRA\r\nNetworkBase " + dir +
         "/msgbase/ballotra\r\nNetworkOutbound " + dir + "/outbound\r\nNetworkName Board " + address + "\r\n";
}

// Runs ballotra-net in dir; with a delay, kills it after that long. Sets *killed
// when the signal found it running, *code to its exit status otherwise.
Clock::duration RunNet(const std::string& dir, const char* command, std::optional<Clock::duration> killAfter,
                       bool* killed = nullptr, int* code = nullptr) {
  Clock::time_point start = Clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  char* argv[] = {const_cast<char*>(NET_BINARY), const_cast<char*>(command), nullptr};
  char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TZ=UTC"), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, NET_BINARY, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return {};
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (killed) *killed = WIFSIGNALED(status);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return Clock::now() - start;
}

struct Files {
  std::optional<std::string> qst, usr, net;
  bool operator==(const Files&) const = default;
};

// BALLOTRA.NET without the times boards were last heard ("heard <address> <time>
// <name>"): a run done over hears them a moment later.
std::optional<std::string> WithoutHeardTimes(std::optional<std::string> net) {
  if (!net) return net;
  std::string out;
  size_t at = 0;
  while (at < net->size()) {
    size_t end = net->find('\n', at);
    end = end == std::string::npos ? net->size() : end + 1;
    std::string line = net->substr(at, end - at);
    if (line.starts_with("heard ")) {
      const size_t time = line.find(' ', 6);
      const size_t name = time == std::string::npos ? time : line.find(' ', time + 1);
      if (name != std::string::npos) line = line.substr(0, time) + " T" + line.substr(name);
    }
    out += line;
    at = end;
  }
  return out;
}

Files Take(const harness::TempDir& dir) {
  return {dir.Read("BALLOTRA.QST"), dir.Read("BALLOTRA.USR"), WithoutHeardTimes(dir.Read("BALLOTRA.NET"))};
}

// Board A (21:1/100) shares a question its callers voted on; board B (21:1/200)
// has a question of its own and many callers with answers in every slot.
class NetCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const harness::TempDir* d : {&a_, &b_}) {
      fs::create_directories(d->PathOf("msgbase"));
      fs::create_directories(d->PathOf("outbound"));
    }
    a_.Write("BALLOTRA.CFG", Config("21:1/100", a_.Path()));
    b_.Write("BALLOTRA.CFG", Config("21:1/200", b_.Path()));
    aQst_ = testrec::Question{.text = "Shared?", .votes = {30, 20, 10}, .voters = 60}.Bytes();
    aNet_ = "BALLOTRA.NET 1\nboard 21:1/100\nserial 2\nquestion 21:1/100#1 21:1/100 0 live 0 0 0 0 0\nend\n";
    bQst_ = testrec::Question{.text = "Local only", .votes = {1, 1, 1}, .voters = 3}.Bytes();
    for (int i = 0; i < 20000; ++i)
      bUsr_ += testrec::UserBytes("Caller " + std::to_string(i), {{0, 1}, {1, 2}, {2, 4}});
  }

  void ResetA() {
    a_.Write("BALLOTRA.QST", aQst_);
    a_.Write("BALLOTRA.NET", aNet_);
    for (const auto& e : fs::directory_iterator(a_.PathOf("outbound"))) fs::remove(e.path());
    for (const char* name : {"BALLOTRA.NQS", "BALLOTRA.NUS", "BALLOTRA.NNT", "BALLOTRA.PCK"})
      fs::remove(a_.PathOf(name));
  }
  // B's base: A's messages among many of people talking, which are read and passed over.
  void ResetB(const std::vector<ftn::JamMessage>& fromA) {
    for (const std::string& name : b_.Files())
      if (name != "BALLOTRA.CFG" && name != "msgbase" && name != "outbound") fs::remove(b_.PathOf(name));
    b_.Write("BALLOTRA.QST", bQst_);
    b_.Write("BALLOTRA.USR", bUsr_);
    std::vector<ftn::JamMessage> messages;
    ftn::JamMessage people;
    people.from = "Someone";
    people.subject = "Hello";
    people.kludges = {"CHRS: CP437 2"};
    for (int i = 0; i < 3000; ++i) {
      people.msgid = "21:1/300 " + std::to_string(10000000 + i);
      people.text = "Line " + std::to_string(i) + " of people talking.\r";
      messages.push_back(people);
      if (i == 1500) messages.insert(messages.end(), fromA.begin(), fromA.end());
    }
    ftn::JamBase(b_.PathOf("msgbase/ballotra")).AddAll(messages);
  }

  std::vector<std::string> PacketsOfA() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(a_.PathOf("outbound")))
      if (e.path().extension() == ".pkt") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  harness::TempDir a_, b_;
  std::string aQst_, aNet_, bQst_, bUsr_;
};

TEST_F(NetCrashTest, AnImportKilledAnywhereLeavesAllOldOrAllNew) {
  ResetA();
  ASSERT_EQ(RunNet(a_.Path(), "export", std::nullopt) > Clock::duration{}, true);
  std::vector<ftn::JamMessage> fromA;
  for (const std::string& path : PacketsOfA()) {
    std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(path));
    ASSERT_TRUE(packet) << path;
    for (const ftn::PacketMessage& m : packet->messages) fromA.push_back(ftn::Tossed(m, "21:1/100"));
  }
  ASSERT_GE(fromA.size(), 2u) << "the question and A's tally";

  Clock::duration longest{};
  Files fresh;
  for (int i = 0; i < 3; ++i) {
    ResetB(fromA);
    int code = -1;
    longest = std::max(longest, RunNet(b_.Path(), "import", std::nullopt, nullptr, &code));
    ASSERT_EQ(code, 0);
    fresh = Take(b_);
  }
  ASSERT_TRUE(fresh.qst && fresh.qst->size() == 2 * 610u);
  EXPECT_EQ(testrec::U16At(*fresh.qst, 610 + 567), 60) << "A's voters, once";
  ASSERT_TRUE(fresh.usr);
  EXPECT_EQ(testrec::AnswerSetAt(fresh.usr->substr(0, 836), 1), 0) << "the new question's slot is cleared";
  EXPECT_EQ(testrec::AnswerSetAt(fresh.usr->substr(0, 836), 0), 1);
  const Files old{bQst_, bUsr_, std::nullopt};

  std::mt19937 random(20240517);
  int olds = 0, news = 0, killedRuns = 0;
  for (int i = 0; i < kKills; ++i) {
    ResetB(fromA);
    auto step = longest * 11 / 10 / kKills;
    auto delay = step * i + std::chrono::duration_cast<Clock::duration>(
                                step * std::uniform_real_distribution<double>(0, 1)(random));
    bool killed = false;
    RunNet(b_.Path(), "import", delay, &killed);
    killedRuns += killed;
    // The repair every start runs; status reads, and writes nothing of its own.
    int code = -1;
    RunNet(b_.Path(), "status", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    Files left = Take(b_);
    // The read position moves with the records: B had no BALLOTRA.NET before.
    const bool isOld = left == old;
    const bool isNew = left == fresh;
    ASSERT_TRUE(isOld || isNew) << "kill " << i << " after " << std::chrono::duration<double, std::milli>(delay).count()
                                << " ms";
    for (const char* name : {"BALLOTRA.NQS", "BALLOTRA.NUS", "BALLOTRA.NNT", "BALLOTRA.PCK"})
      ASSERT_FALSE(b_.Exists(name)) << "kill " << i << " left " << name;
    olds += isOld;
    news += isNew;
    // Done over, the tallies count once whatever was cut short.
    RunNet(b_.Path(), "import", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    ASSERT_TRUE(Take(b_) == fresh) << "kill " << i;
  }
  std::cout << "import " << std::chrono::duration<double, std::milli>(longest).count() << " ms; " << killedRuns
            << " killed; " << olds << " old, " << news << " new\n";
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

// After a kill at any moment of an export, and a caller's vote on every other
// round before the export done over, the other board that tosses whatever packets
// came out shows A's totals: news sent under versions a killed export had used
// would be passed over there.
TEST_F(NetCrashTest, AnExportKilledAnywhereStillBringsTheOtherBoardAlong) {
  Clock::duration longest{};
  for (int i = 0; i < 3; ++i) {
    ResetA();
    int code = -1;
    longest = std::max(longest, RunNet(a_.Path(), "export", std::nullopt, nullptr, &code));
    ASSERT_EQ(code, 0);
    ASSERT_EQ(PacketsOfA().size(), 1u);
  }

  std::mt19937 random(20240518);
  int twice = 0;
  for (int i = 0; i < kKills; ++i) {
    ResetA();
    auto step = longest * 11 / 10 / kKills;
    auto delay = step * i + std::chrono::duration_cast<Clock::duration>(
                                step * std::uniform_real_distribution<double>(0, 1)(random));
    RunNet(a_.Path(), "export", delay);
    const size_t afterKill = PacketsOfA().size();
    if (i % 2 == 1) {
      // A caller of A votes for the second answer, as the door counts it, in a
      // later second than the kill: versions rise with the seconds, and within the
      // second of a killed export they could be the ones it used (no vote and
      // export come so soon after a crash).
      const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
      std::this_thread::sleep_until(second + std::chrono::seconds(1));
      std::string qst = a_.Read("BALLOTRA.QST").value_or("");
      ASSERT_EQ(qst.size(), 610u) << "kill " << i;
      for (size_t at : {size_t(539), size_t(567)}) {
        const uint16_t v = uint16_t(testrec::U16At(qst, at) + 1);
        qst[at] = char(v & 0xFF);
        qst[at + 1] = char(v >> 8);
      }
      a_.Write("BALLOTRA.QST", qst);
    }
    int code = -1;
    RunNet(a_.Path(), "export", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    std::vector<std::string> packets = PacketsOfA();
    ASSERT_GE(packets.size(), 1u) << "kill " << i;
    ASSERT_LE(packets.size(), 2u) << "kill " << i;
    twice += afterKill == 1 && packets.size() == 2;

    // B tosses every packet that came out, whole ones only as a tosser would.
    std::vector<ftn::JamMessage> tossed;
    for (const std::string& path : packets) {
      std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(path));
      ASSERT_TRUE(packet && packet->endsWithZero) << "kill " << i << ": " << path;
      for (const ftn::PacketMessage& m : packet->messages) tossed.push_back(ftn::Tossed(m, "21:1/100"));
    }
    for (const std::string& name : b_.Files())
      if (name != "BALLOTRA.CFG" && name != "msgbase" && name != "outbound") fs::remove(b_.PathOf(name));
    ftn::JamBase(b_.PathOf("msgbase/ballotra")).AddAll(tossed);
    RunNet(b_.Path(), "import", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    const std::string onA = a_.Read("BALLOTRA.QST").value_or(""), onB = b_.Read("BALLOTRA.QST").value_or("");
    ASSERT_EQ(onB.size(), 610u) << "kill " << i;
    for (size_t at : {size_t(537), size_t(539), size_t(541), size_t(567)})
      EXPECT_EQ(testrec::U16At(onB, at), testrec::U16At(onA, at)) << "kill " << i << ", offset " << at;
    // Told once more, A has nothing new to say.
    const size_t before = PacketsOfA().size();
    RunNet(a_.Path(), "export", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    EXPECT_EQ(PacketsOfA().size(), before) << "kill " << i;
  }
  std::cout << "export " << std::chrono::duration<double, std::milli>(longest).count() << " ms; " << twice
            << " sent twice\n";
}

}  // namespace
