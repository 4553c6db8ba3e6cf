// The data files under real processes: many nodes counting votes on one question,
// a node waiting for a file another process holds, and the qstconv tool.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Door;
using harness::Line;
using harness::TempDir;
using Clock = std::chrono::steady_clock;

using testrec::BlankQuestion;
using testrec::U16At;

// Runs workers, each with its own arguments, all at once; every one must end with 0.
void RunWorkers(const TempDir& dir, const std::vector<std::vector<std::string>>& args) {
  std::vector<std::unique_ptr<Door>> nodes;
  for (const auto& a : args) {
    nodes.push_back(std::make_unique<Door>(dir));
    nodes.back()->StartProgram(STORE_WORKER_BINARY, a, Line::kPipe);
  }
  for (auto& node : nodes) EXPECT_EQ(node->Wait(120000), 0) << node->Sent();
}

struct Tally {
  int answerCount;
  int voterCount;
  long voteSum;
};

Tally Count(const TempDir& dir) {
  std::string q = dir.Read("BALLOTRA.QST").value_or("");
  EXPECT_EQ(q.size(), 610u);
  if (q.size() != 610) return {};
  Tally t{int8_t(q[536]), U16At(q, 567), 0};
  for (int i = 0; i < 15; ++i) t.voteSum += U16At(q, 537 + 2 * i);
  return t;
}

TEST(StoreE2eTest, ThirtyTwoNodesLoseNoVote) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Vote", .answerCount = 3}.Bytes());
  RunWorkers(dir, std::vector<std::vector<std::string>>(32, {"vote", "200"}));
  Tally t = Count(dir);
  EXPECT_EQ(t.voterCount, 6400);
  EXPECT_EQ(t.voteSum, 6400);
  EXPECT_EQ(t.answerCount, 3);
}

TEST(StoreE2eTest, AddersAndVotersKeepTheAnswerLimitAndEveryCount) {
  TempDir dir;
  // Two-line layout: room for 5 more answers.
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Vote", .answerCount = 2, .flags = 0x01}.Bytes());
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < 32; ++i) args.push_back({i % 2 ? "add" : "vote", "100"});
  RunWorkers(dir, args);
  Tally t = Count(dir);
  EXPECT_EQ(t.answerCount, 7);
  EXPECT_EQ(t.voterCount, 3200);
  EXPECT_EQ(t.voteSum, 3200);
  std::string q = *dir.Read("BALLOTRA.QST");
  for (int answer = 2; answer < 7; ++answer) EXPECT_EQ(q.substr(71 + 31 * 2 * answer, 3), "by ") << answer;
  EXPECT_EQ(q.substr(71 + 31 * 14, 31), std::string(31, '\0')) << "line 14 is never used";
  for (int i = 7; i < 15; ++i) EXPECT_EQ(U16At(q, 537 + 2 * i), 0) << "nothing counted past the limit";
}

// Callers voting, changing and withdrawing on three questions (two nodes to each
// name, so that one caller often votes on two nodes at once) while a sysop erases
// answers, resets votes and sets, and adds answers. Every change to a tally and to
// a caller's set for a question happens under that question's hold, so at the end,
// for every question:
// - each answer's tally is the number of callers whose set holds its bit, and no
//   caller's set names an answer the question no longer has;
// - VoterCount is the number of callers with a vote, plus the votes that the
//   sysop's erases left without an answer since the question's last reset: an
//   erase moves the tallies with the answers but never lowers VoterCount.
TEST(StoreE2eTest, VotersChangingAndASysopEditingKeepEveryTallyTrue) {
  TempDir dir;
  constexpr int kQuestions = 3, kVoters = 31;
  // One-line; the second multiple.
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Vote", .answerCount = 4, .flags = 0x10}.Bytes() +
                                BlankQuestion{.text = "Vote", .answerCount = 5, .flags = 0x10 | 0x02}.Bytes() +
                                BlankQuestion{.text = "Vote", .answerCount = 3, .flags = 0x10}.Bytes());
  std::vector<std::unique_ptr<Door>> nodes;
  for (int i = 0; i < kVoters; ++i) {
    nodes.push_back(std::make_unique<Door>(dir));
    nodes.back()->StartProgram(STORE_WORKER_BINARY,
                               {"voter", "200", "Caller " + std::to_string(i / 2), std::to_string(i + 1)}, Line::kPipe);
  }
  Door sysop(dir);
  sysop.StartProgram(STORE_WORKER_BINARY, {"sysop", "200", "99"}, Line::kPipe);
  for (auto& node : nodes) EXPECT_EQ(node->Wait(120000), 0) << node->Sent();
  ASSERT_EQ(sysop.Wait(120000), 0) << sysop.Sent();

  std::string q = dir.Read("BALLOTRA.QST").value_or("");
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  ASSERT_EQ(q.size(), kQuestions * 610u);
  ASSERT_EQ(users.size(), (kVoters + 1) / 2 * 836u) << "one record to a name";
  for (int n = 0; n < kQuestions; ++n) {
    SCOPED_TRACE(n);
    const std::string record = q.substr(size_t(n) * 610, 610);
    int answers = int8_t(record[536]);
    int voters = 0;
    std::vector<int> holding(15, 0);
    for (size_t at = 0; at < users.size(); at += 836) {
      uint16_t set = testrec::AnswerSetAt(users.substr(at, 836), n);
      EXPECT_EQ(set & 0x7FFF & ~((1u << answers) - 1), 0u) << "a set names an answer gone";
      voters += set != 0 && set != 0x8000;
      for (int j = 0; j < 15; ++j) holding[size_t(j)] += (set >> j) & 1;
    }
    for (int j = 0; j < answers; ++j) EXPECT_EQ(U16At(record, 537 + 2 * size_t(j)), holding[size_t(j)]) << j;
    std::string line = "emptied " + std::to_string(n) + " ";
    size_t at = sysop.Sent().find(line);
    ASSERT_NE(at, std::string::npos);
    int emptied = std::atoi(sysop.Sent().c_str() + at + line.size());
    EXPECT_EQ(U16At(record, 567), voters + emptied);
  }
}

TEST(StoreE2eTest, AShortHoldIsWaitedOutAndAMissingFileIsNot) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Vote", .answerCount = 2}.Bytes());
  Door holder(dir);
  holder.StartProgram(STORE_WORKER_BINARY, {"hold", "BALLOTRA.QST", "3"}, Line::kPipe);
  ASSERT_TRUE(holder.WaitFor("held\n"));
  auto start = Clock::now();
  Door reader(dir);
  reader.StartProgram(STORE_WORKER_BINARY, {"read"}, Line::kPipe);
  ASSERT_TRUE(reader.WaitFor("read\n", 15000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(holder.Wait(), 0);

  TempDir empty;
  start = Clock::now();
  Door missing(empty);
  missing.StartProgram(STORE_WORKER_BINARY, {"read"}, Line::kPipe);
  ASSERT_TRUE(missing.WaitFor("Unable to access the question file.\n\r"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "a missing file is not waited for";
  missing.Type("\r");
  EXPECT_EQ(missing.Wait(), 0);
  EXPECT_EQ(empty.Files(), std::vector<std::string>{});
}

TEST(StoreE2eTest, ALongHoldFailsAfterTheWait) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Vote", .answerCount = 2}.Bytes());
  Door holder(dir);
  holder.StartProgram(STORE_WORKER_BINARY, {"hold", "BALLOTRA.QST", "25"}, Line::kPipe);
  ASSERT_TRUE(holder.WaitFor("held\n"));
  auto start = Clock::now();
  Door reader(dir);
  reader.StartProgram(STORE_WORKER_BINARY, {"read"}, Line::kPipe);
  ASSERT_TRUE(reader.WaitFor("Unable to access the question file.\n\r", 30000));
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(19500));
  EXPECT_LT(waited, std::chrono::milliseconds(24000));
  reader.Type("\r");
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(reader.Sent().find("read\n"), std::string::npos);
}

// qstconv on files put together byte by byte.
class QstconvTest : public ::testing::Test {
 protected:
  int Run(std::string* out, const std::vector<std::string>& args = {}) {
    Door tool(dir);
    tool.StartProgram(QSTCONV_BINARY, args, Line::kPipe);
    int code = tool.Wait();
    *out = tool.Sent();
    err = tool.Stderr();
    return code;
  }
  TempDir dir;
  std::string err;  // the cause of a failure, beside the fixed texts
};

constexpr char kBanner[] = "\n\rBaLlOtRa Conversion program from v2.x to v2.8 question file\nWorking ...";
constexpr char kDone[] = "\n\nDone!\n";
constexpr char kNotFound[] = "\n\nERROR! BALLOTRA.QST file not found or is locked!\n";

TEST_F(QstconvTest, ClearsTheForcedFlagAndNothingElse) {
  std::string file, expected;
  for (int i = 0; i < 5; ++i) {
    std::string r(610, '\0');
    for (size_t b = 0; b < r.size(); ++b) r[b] = char(b * 7 + i * 13 + 1);  // every byte distinct-ish, no NULs
    r[569] = char(i % 2 ? 0xFF : 0x7F);
    file += r;
    r[569] = 0x7F;
    expected += r;
  }
  std::string tail(300, char(0xFF));  // a partial record: its flag byte would be at 569 - 300
  dir.Write("BALLOTRA.QST", file + tail);
  std::string out;
  EXPECT_EQ(Run(&out), 0);
  EXPECT_EQ(out, std::string(kBanner) + kDone);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), expected + tail);
}

TEST_F(QstconvTest, EmptyFileStaysEmpty) {
  dir.Write("BALLOTRA.QST", "");
  std::string out;
  EXPECT_EQ(Run(&out), 0);
  EXPECT_EQ(out, std::string(kBanner) + kDone);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), "");
}

// Any argument but --help and --version is a usage error: told on standard error
// with the usage line, exit 2, and neither the fixed texts nor a conversion.
TEST_F(QstconvTest, OtherArgumentsAreUsageErrors) {
  const std::string forced = BlankQuestion{.flags = testrec::kForced}.Bytes();
  dir.Write("BALLOTRA.QST", forced);
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"-f"}, "-f"},           {{"BALLOTRA.QST"}, "BALLOTRA.QST"}, {{"--Help"}, "--Help"},
      {{"-v", "--vers"}, "-v"}, {{"--x\033]0;t\a"}, "--x]0;t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string out;
    EXPECT_EQ(Run(&out, c.args), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "qstconv: unknown argument " + c.shown + "\nUsage: qstconv [--help | --version]\n");
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), forced);
  }
}

// A disk that fills while the tool rewrites: a record whose first page was never
// written (a sparse file) needs a new page, which a full file system refuses. The
// tool says so, and why, instead of "Done!". A small tmpfs of the test's own, in
// a mount namespace of its own; skipped where the test may not mount.
TEST_F(QstconvTest, AFullDiskIsToldNotDone) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a small file system: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.Path()};
  // Record 6 runs from byte 3660 across the first page's end; only the page with
  // its forced flag (byte 4229) holds data, the first page is a hole.
  int fd = ::open(dir.PathOf("BALLOTRA.QST").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const off_t record6 = 6 * 610;
  const char forced = char(0x80);
  ASSERT_EQ(::pwrite(fd, &forced, 1, record6 + 569), 1);
  ASSERT_EQ(::ftruncate(fd, record6 + 610), 0);
  ::close(fd);
  // Everything else the disk holds goes to a filler file.
  int filler = ::open(dir.PathOf("FILL").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(filler, 0);
  const std::string page(4096, 'f');
  while (::write(filler, page.data(), page.size()) > 0) {}
  ::close(filler);

  std::string out;
  EXPECT_EQ(Run(&out), 1);
  EXPECT_EQ(out, std::string(kBanner) + "\n\nERROR! BALLOTRA.QST could not be rewritten completely!\n");
  EXPECT_EQ(err, "qstconv: BALLOTRA.QST: No space left on device\n");
}

TEST_F(QstconvTest, MissingOrHeldFileIsRefused) {
  std::string out;
  EXPECT_EQ(Run(&out), 1);
  EXPECT_EQ(out, std::string(kBanner) + kNotFound);
  EXPECT_EQ(err, "qstconv: BALLOTRA.QST: No such file or directory\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << "qstconv never creates the file";

  const std::string forced = BlankQuestion{.flags = testrec::kForced}.Bytes();
  dir.Write("BALLOTRA.QST", forced);
  Door holder(dir);
  holder.StartProgram(STORE_WORKER_BINARY, {"hold", "BALLOTRA.QST", "10"}, Line::kPipe);
  ASSERT_TRUE(holder.WaitFor("held\n"));
  auto start = Clock::now();
  EXPECT_EQ(Run(&out), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "qstconv does not wait";
  EXPECT_EQ(out, std::string(kBanner) + kNotFound);
  EXPECT_EQ(err, "qstconv: BALLOTRA.QST: held by another process\n");
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), forced);
}

}  // namespace
