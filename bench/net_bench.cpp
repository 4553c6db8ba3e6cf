// ballotra-net against the work it cannot avoid: importing 10,000 tally messages
// (400 questions, 25 boards) against cat of the base's files, and a `run` of a
// board with 400 network questions and counts from 100 boards, each board having
// sent one new count, against cat of its BALLOTRA.NET. The messages are made by
// the network library as another board's export makes them.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "network/address.h"
#include "network/message.h"
#include "tests/ftn_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kQuestions = 400;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int RunMs(const std::vector<std::string>& argv, double* ms) {
  std::fflush(stdout);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  *ms = Ms(Clock::now() - start);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

net::Address Board(int i) { return net::Address{21, 2, uint16_t(i + 1), 0}; }
const net::Address kOrigin{21, 1, 100, 0};

ftn::JamMessage Stored(const net::PollMessage& poll, uint32_t serial) {
  ftn::JamMessage m;
  m.origin = net::FormatAddress(poll.board);
  m.from = poll.boardName;
  char id[16];
  std::snprintf(id, sizeof id, "%08x", serial);
  m.msgid = m.origin + " " + id;
  m.pid = "ballotra bench";
  m.kludges = {"CHRS: CP437 2", "TZUTC: 0000"};
  for (std::string& line : net::MachineLines(poll, "")) m.kludges.push_back(line);
  m.subject = net::Subject(poll);
  m.text = net::Body(poll) + "--- ballotra\r * Origin: bench (" + m.origin + ")\r";
  return m;
}

net::PollMessage Question(int q) {
  net::PollMessage poll;
  poll.kind = net::PollKind::kQuestion;
  poll.board = kOrigin;
  poll.boardName = "Origin BBS";
  poll.gid = net::MakeGid(kOrigin, uint32_t(q + 1));
  poll.version = 1;
  poll.content.text = "Network question " + std::to_string(q + 1) + ": which one do you like best?";
  for (int a = 0; a < 5; ++a) poll.content.lines[a] = "Answer " + std::to_string(a + 1);
  poll.content.answerCount = 5;
  poll.content.flags = 0x10;  // one-line answers
  poll.content.created = 1700000000;
  poll.content.creator = "Sam Sysop";
  poll.content.originName = "Origin BBS";
  return poll;
}

net::PollMessage Tally(int q, int board, uint32_t version) {
  net::PollMessage poll;
  poll.kind = net::PollKind::kTally;
  poll.board = Board(board);
  poll.boardName = "Board " + std::to_string(board + 1);
  poll.gid = net::MakeGid(kOrigin, uint32_t(q + 1));
  poll.tally.version = version;
  poll.tally.voters = uint16_t(3 + version);
  for (int a = 0; a < 5; ++a) poll.tally.votes[a] = uint16_t((q + board + a + version) % 4);
  return poll;
}

void Configure(const std::string& dir) {
  fs::create_directories(dir + "/msgbase");
  fs::create_directories(dir + "/outbound");
  ftn::WriteAll(dir + "/BALLOTRA.CFG", "NetworkAddress 21:1/999\r\nNetworkArea BALLOTRA\r\nNetworkBase " + dir +
                                           "/msgbase/ballotra\r\nNetworkOutbound " + dir + "/outbound\r\n");
}

void Report(const char* what, double ms, const char* against, double reference) {
  std::printf("%-48s %9.1f ms   %-28s %7.1f ms\n", what, ms, against, reference);
}

}  // namespace

int main() {
  char top[] = "/tmp/ballotra-net-bench-XXXXXX";
  if (!::mkdtemp(top)) return 1;
  const std::string dir = std::string(top) + "/import", runDir = std::string(top) + "/run";

  // 10,000 tallies on a board that has the 400 questions already.
  Configure(dir);
  {
    ftn::JamBase base(dir + "/msgbase/ballotra");
    std::vector<ftn::JamMessage> messages;
    uint32_t serial = 1;
    for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Question(q), serial++));
    base.AddAll(messages);
  }
  double ms = 0;
  if (RunMs({NET_BINARY, "import", "--dir", dir}, &ms) != 0) return 1;
  fs::copy_file(dir + "/BALLOTRA.QST", dir + "/saved.qst");
  fs::copy_file(dir + "/BALLOTRA.NET", dir + "/saved.net");
  {
    // The same base made anew with the 10,000 tallies after the questions: the
    // questions are read again and change nothing.
    ftn::JamBase base(dir + "/msgbase/ballotra");
    std::vector<ftn::JamMessage> messages;
    uint32_t serial = 1;
    for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Question(q), serial++));
    for (int b = 0; b < 25; ++b)
      for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Tally(q, b, 1), serial++));
    base.AddAll(messages);
  }
  double best = 1e30, cat = 1e30;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(dir + "/saved.qst", dir + "/BALLOTRA.QST", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/saved.net", dir + "/BALLOTRA.NET", fs::copy_options::overwrite_existing);
    if (RunMs({NET_BINARY, "import", "--dir", dir}, &ms) != 0) return 1;
    best = std::min(best, ms);
    RunMs({"cat", dir + "/msgbase/ballotra.jhr", dir + "/msgbase/ballotra.jdt", dir + "/msgbase/ballotra.jdx"}, &ms);
    cat = std::min(cat, ms);
  }
  Report("import of 10,000 tallies (400 questions)", best, "cat of the base", cat);

  // 400 network questions with counts from 100 boards; then one new count from each.
  Configure(runDir);
  {
    ftn::JamBase base(runDir + "/msgbase/ballotra");
    std::vector<ftn::JamMessage> messages;
    uint32_t serial = 1;
    for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Question(q), serial++));
    for (int b = 0; b < 100; ++b)
      for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Tally(q, b, 1), serial++));
    base.AddAll(messages);
    if (RunMs({NET_BINARY, "run", "--dir", runDir}, &ms) != 0) return 1;
    fs::copy_file(runDir + "/BALLOTRA.QST", runDir + "/saved.qst");
    fs::copy_file(runDir + "/BALLOTRA.NET", runDir + "/saved.net");
    messages.clear();
    for (int b = 0; b < 100; ++b) messages.push_back(Stored(Tally(b % kQuestions, b, 2), serial++));
    base.AddAll(messages);
  }
  best = 1e30;
  cat = 1e30;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(runDir + "/saved.qst", runDir + "/BALLOTRA.QST", fs::copy_options::overwrite_existing);
    fs::copy_file(runDir + "/saved.net", runDir + "/BALLOTRA.NET", fs::copy_options::overwrite_existing);
    if (RunMs({NET_BINARY, "run", "--dir", runDir}, &ms) != 0) return 1;
    best = std::min(best, ms);
    RunMs({"cat", runDir + "/BALLOTRA.NET"}, &ms);
    cat = std::min(cat, ms);
  }
  Report("run: 400 questions, 100 boards, 100 new counts", best, "cat of BALLOTRA.NET", cat);
  std::printf("BALLOTRA.NET of 400 questions and 100 boards: %zu bytes\n",
              size_t(fs::file_size(runDir + "/saved.net")));
  fs::remove_all(top);
  return 0;
}
