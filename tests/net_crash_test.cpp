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
#include <set>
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

Files Take(const harness::TempDir& dir) {
  return {dir.Read("BALLOTRA.QST"), dir.Read("BALLOTRA.USR"), dir.Read("BALLOTRA.NET")};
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
    ftn::JamBase base(b_.PathOf("msgbase/ballotra"));
    ftn::JamMessage people;
    people.from = "Someone";
    people.subject = "Hello";
    people.kludges = {"CHRS: CP437 2"};
    for (int i = 0; i < 3000; ++i) {
      people.msgid = "21:1/300 " + std::to_string(10000000 + i);
      people.text = "Line " + std::to_string(i) + " of people talking.\r";
      base.Add(people);
      if (i == 1500)
        for (const ftn::JamMessage& m : fromA) base.Add(m);
    }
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

TEST_F(NetCrashTest, AnExportKilledAnywhereSendsTheSameOnceMore) {
  Clock::duration longest{};
  std::set<std::string> msgids;
  std::string sentNet;
  for (int i = 0; i < 3; ++i) {
    ResetA();
    int code = -1;
    longest = std::max(longest, RunNet(a_.Path(), "export", std::nullopt, nullptr, &code));
    ASSERT_EQ(code, 0);
    msgids.clear();
    for (const std::string& path : PacketsOfA())
      for (const ftn::PacketMessage& m : ftn::ParsePacket(ftn::ReadAll(path))->messages)
        msgids.insert(ftn::Kludge(m, "MSGID: "));
    sentNet = a_.Read("BALLOTRA.NET").value_or("");
  }
  ASSERT_GE(msgids.size(), 2u);

  std::mt19937 random(20240518);
  int resent = 0;
  for (int i = 0; i < kKills; ++i) {
    ResetA();
    auto step = longest * 11 / 10 / kKills;
    auto delay = step * i + std::chrono::duration_cast<Clock::duration>(
                                step * std::uniform_real_distribution<double>(0, 1)(random));
    RunNet(a_.Path(), "export", delay);
    const size_t afterKill = PacketsOfA().size();
    int code = -1;
    RunNet(a_.Path(), "export", std::nullopt, nullptr, &code);
    ASSERT_EQ(code, 0) << "kill " << i;
    EXPECT_EQ(a_.Read("BALLOTRA.NET").value_or(""), sentNet) << "kill " << i;
    std::vector<std::string> packets = PacketsOfA();
    ASSERT_GE(packets.size(), 1u) << "kill " << i;
    ASSERT_LE(packets.size(), 2u) << "kill " << i;
    resent += afterKill == 1 && packets.size() == 2;
    // Every packet is whole, and a packet sent again says the same under the same MSGIDs.
    for (const std::string& path : packets) {
      std::optional<ftn::Packet> packet = ftn::ParsePacket(ftn::ReadAll(path));
      ASSERT_TRUE(packet && packet->endsWithZero) << "kill " << i << ": " << path;
      std::set<std::string> ids;
      for (const ftn::PacketMessage& m : packet->messages) ids.insert(ftn::Kludge(m, "MSGID: "));
      ASSERT_EQ(ids, msgids) << "kill " << i;
    }
  }
  std::cout << "export " << std::chrono::duration<double, std::milli>(longest).count() << " ms; " << resent
            << " sent twice\n";
}

}  // namespace
