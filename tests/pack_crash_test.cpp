// A maintenance run killed at any moment: the real binary, SIGKILL after delays
// spread over the time an uninterrupted run takes, then the repair that every start
// runs. The two data files, and BALLOTRA.NET beside them, must come out all old or
// all new, never some of each.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "doorkit/kit.h"
#include "store/net_file.h"
#include "store/pack.h"
#include "testing/fake_platform.h"
#include "testing/record_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKills = 200;

class PackCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::ResetKitState();
    kitControl.initialised = true;
    // Every other question deleted; each caller answered one question, and those on
    // removed ones are dropped.
    for (int i = 0; i < 40; ++i)
      oldQuestions_ +=
          testrec::BlankQuestion{.text = "Question " + std::to_string(i), .flags = i % 2 ? testrec::kDel : uint8_t(0)}
              .Bytes();
    for (int i = 0; i < 3000; ++i)
      oldUsers_ += testrec::UserBytes("Caller " + std::to_string(i), {{i % 40, uint16_t(1 + i % 7)}});
  }

  void Write(const char* name, const std::string& bytes) { fake_.PutFile(name, bytes); }
  std::optional<std::string> Read(const char* name) { return fake_.GetFile(name); }
  std::set<std::string> Files() { return fake_.FileNames(); }
  void Reset() {
    for (const std::string& name : Files()) std::filesystem::remove(fake_.PathOf(name.c_str()));
    Write("BALLOTRA.QST", oldQuestions_);
    Write("BALLOTRA.USR", oldUsers_);
    if (!oldNet_.empty()) Write("BALLOTRA.NET", oldNet_);
  }

  // Every question is a network question, each third one this board's own, its
  // text the question's text, as the format is written down.
  void AddNetFile() {
    oldNet_ = "BALLOTRA.NET 1\nboard 21:1/100\nserial 41\narea - 0\n";
    for (int i = 0; i < 40; ++i) {
      std::string origin = i % 3 ? "21:1/" + std::to_string(200 + i) : "21:1/100";
      std::string gid = origin + "#" + std::to_string(i + 1), hex;
      for (unsigned char c : "Question " + std::to_string(i)) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        hex += {kDigits[c >> 4], kDigits[c & 15]};
      }
      oldNet_ += "question " + gid + " " + origin + " " + std::to_string(i) + " live 1 0 1 0 0\ncontent " + gid +
                 " 0 0 0 " + hex + " - -";
      for (int k = 0; k < 15; ++k) oldNet_ += " -";
      oldNet_ += "\ntally " + gid + " 21:1/300 2 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    }
    oldNet_ += "end\n";
  }

  // The NET's questions against the question file: each live one at a record that
  // holds its text, the others taken out as their origin says.
  void ExpectNetInStep(const std::string& questions, const std::string& netText, int kill) {
    NetState net;
    std::string why;
    ASSERT_TRUE(ParseNetState(netText, &net, &why)) << "kill " << kill << ": " << why;
    ASSERT_EQ(net.questions.size(), 40u);
    int live = 0;
    for (const NetQuestion& q : net.questions) {
      if (q.state == NetQuestionState::kLive) {
        ++live;
        ASSERT_GE(q.record, 0) << q.gid;
        ASSERT_LE(size_t(q.record + 1) * testrec::kQuestionBytes, questions.size()) << q.gid;
        std::string text = questions.substr(size_t(q.record) * testrec::kQuestionBytes, 70);
        EXPECT_EQ(text.substr(0, text.find('\0')), q.content.text) << "kill " << kill << ": " << q.gid;
      } else {
        EXPECT_EQ(q.record, -1) << q.gid;
        EXPECT_EQ(q.state, q.origin == net.board ? NetQuestionState::kDeleted : NetQuestionState::kDropped) << q.gid;
      }
    }
    EXPECT_EQ(size_t(live) * testrec::kQuestionBytes, questions.size()) << "kill " << kill;
  }

  void KillAnywhere();

  // Starts `ballotra -M` in the directory; with a delay, kills it after that long.
  // The run's length; sets *killed when the signal found it still running.
  Clock::duration Run(std::optional<Clock::duration> killAfter, bool* killed = nullptr) {
    Clock::time_point start = Clock::now();
    // posix_spawn rather than fork: under ASan a fork copies the huge shadow
    // mappings, which would cost more than the run itself.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, fake_.Dir().c_str());
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    char* argv[] = {const_cast<char*>(BALLOTRA_BINARY), const_cast<char*>("-M"), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, BALLOTRA_BINARY, &actions, nullptr, argv, envp);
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
    if (!killAfter) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10);
    }
    return Clock::now() - start;
  }

  kit::FakePlatform fake_;
  std::string oldQuestions_, oldUsers_, oldNet_;
};

void PackCrashTest::KillAnywhere() {
  const bool withNet = !oldNet_.empty();
  // Uninterrupted runs give the new files and how long a run takes.
  Clock::duration longest{};
  std::string newQuestions, newUsers, newNet;
  for (int i = 0; i < 3; ++i) {
    Reset();
    longest = std::max(longest, Run(std::nullopt));
    newQuestions = *Read("BALLOTRA.QST");
    newUsers = *Read("BALLOTRA.USR");
    newNet = Read("BALLOTRA.NET").value_or("");
  }
  ASSERT_EQ(newQuestions.size(), 20u * 610);
  ASSERT_LT(newUsers.size(), oldUsers_.size());
  const std::set<std::string> dataFiles = withNet
                                              ? std::set<std::string>{"BALLOTRA.QST", "BALLOTRA.USR", "BALLOTRA.NET"}
                                              : std::set<std::string>{"BALLOTRA.QST", "BALLOTRA.USR"};
  if (withNet) {
    ASSERT_NE(newNet, oldNet_);
    ExpectNetInStep(oldQuestions_, oldNet_, -1);
    ExpectNetInStep(newQuestions, newNet, -1);
  }

  std::mt19937 random(20240313);
  int olds = 0, news = 0, killedRuns = 0, repaired = 0, committed = 0;
  for (int i = 0; i < kKills; ++i) {
    Reset();
    // Evenly over a little more than a whole run, jittered within each step.
    auto step = longest * 11 / 10 / kKills;
    auto delay = step * i + std::chrono::duration_cast<Clock::duration>(
                                step * std::uniform_real_distribution<double>(0, 1)(random));
    bool killed = false;
    Run(delay, &killed);
    killedRuns += killed;
    std::set<std::string> left = Files();
    repaired += left.size() > dataFiles.size();
    committed += left.count(kPackCommitFile) > 0;

    ASSERT_TRUE(FinishInterruptedPack()) << "kill " << i;
    std::optional<std::string> q = Read("BALLOTRA.QST"), u = Read("BALLOTRA.USR"), net = Read("BALLOTRA.NET");
    ASSERT_TRUE(q && u) << "kill " << i << ": a data file is missing";
    ASSERT_EQ(net.has_value(), withNet) << "kill " << i;
    if (withNet) ExpectNetInStep(*q, *net, i);
    bool old = *q == oldQuestions_ && *u == oldUsers_ && (!withNet || *net == oldNet_);
    bool fresh = *q == newQuestions && *u == newUsers && (!withNet || *net == newNet);
    ASSERT_TRUE(old || fresh) << "kill " << i << " after " << std::chrono::duration<double, std::milli>(delay).count()
                              << " ms: questions " << q->size() << " bytes, users " << u->size() << " bytes";
    ASSERT_EQ(Files(), dataFiles) << "kill " << i;
    olds += old;
    news += fresh;
  }
  std::cout << "run " << std::chrono::duration<double, std::milli>(longest).count() << " ms; " << killedRuns
            << " killed, " << repaired << " left files to repair (" << committed << " committed); " << olds << " old, "
            << news << " new\n";
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

TEST_F(PackCrashTest, KilledAnywhereLeavesBothOldOrBothNew) { KillAnywhere(); }

TEST_F(PackCrashTest, KilledAnywhereKeepsTheNetFileInStep) {
  AddNetFile();
  KillAnywhere();
}

}  // namespace
