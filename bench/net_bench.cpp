// ballotra-net against the work it cannot avoid, at three sizes each so that its
// growth shows: importing 2,500 to 10,000 tally messages (400 questions known), and
// a `run` of a board with 400 network questions and counts from 25 to 100 boards,
// each board having sent one new count since, which the run takes (this board
// has no callers' votes of its own: its export finds nothing to send).
//
// ballotra-net runs as the sysop's hook runs it, a process each time (spawned, its
// output to /dev/null), best of five. Beside it, in this process, reading the
// same JAM files (best of five as well):
//   raw     the .jhr, .jdt and .jdx read whole into memory and nothing more;
//   reader  net::ReadJamSince in pieces of 512 into one JamRead, as the import
//           reads: for an import the tallies it takes; for a run every message of
//           the base, which the run does not read again but knows through
//           BALLOTRA.NET (its size is shown), so the two read the same news.
// A process's start (the loader, libcrypto's and libstdc++'s relocations, the
// kit's start and BALLOTRA.CFG) is the same at every size: the start-up line
// shows it, an import that finds no base; "per 1,000 more" is what the growth
// from one size to the next costs. The messages are made by the network library
// as another board's export makes them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "network/address.h"
#include "network/jam.h"
#include "network/message.h"
#include "tests/ftn_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kQuestions = 400;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

extern "C" char** environ;

// Spawned, not forked: a fork would copy this process's page tables, which grow
// with the bases made here, and charge them to the program.
int RunMs(const std::vector<std::string>& argv, double* ms) {
  std::fflush(stdout);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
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

// Reading the same JAM files, in this process: whole and raw, and by the reader
// from `after` in the import's reads of 512.
double RawReadMs(const std::string& base) {
  auto start = Clock::now();
  size_t bytes = 0;
  std::string whole;
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    int fd = ::open((base + ext).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    whole.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) whole.append(buffer, size_t(n));
    ::close(fd);
    bytes += whole.size();
  }
  if (bytes == 0) std::abort();
  return Ms(Clock::now() - start);
}
double ReaderMs(const std::string& base, uint32_t after, size_t* messages) {
  auto start = Clock::now();
  *messages = 0;
  net::JamRead read;
  for (;;) {
    if (!net::ReadJamSince(base, after, 512, 0, &read)) std::abort();
    *messages += read.messages.size();
    if (read.last <= after) break;
    after = read.last;
  }
  return Ms(Clock::now() - start);
}

struct Figures {
  double program = 1e30, raw = 1e30, reader = 1e30;
  size_t read = 0;
};

// A row, and from the second size on what each further 1,000 messages cost the
// program and the reader (the tallies an import takes, the messages of the base
// for a run): alike along the rows when both grow linearly.
void Report(const std::string& what, const Figures& f, const Figures* smaller) {
  std::printf("%-46s %6.1f ms   raw %5.1f ms (x%4.1f)   reader %5.1f ms over %5zu (x%4.1f)", what.c_str(), f.program,
              f.raw, f.program / f.raw, f.reader, f.read, f.program / f.reader);
  if (smaller) {
    const double thousands = double(f.read - smaller->read) / 1000;
    std::printf("   per 1,000 more: %4.2f ms, reader %4.2f ms", (f.program - smaller->program) / thousands,
                (f.reader - smaller->reader) / thousands);
  }
  std::printf("\n");
}

// An import that finds no base: a process's start and BALLOTRA.CFG, no work.
double StartupMs(const std::string& dir) {
  fs::remove_all(dir);
  Configure(dir);
  double best = 1e30, ms = 0;
  for (int i = 0; i < 5; ++i) {
    if (RunMs({NET_BINARY, "import", "--dir", dir}, &ms) != 0) std::abort();
    best = std::min(best, ms);
  }
  return best;
}

// A board that has the 400 questions; then the base made anew with `tallies`
// tally messages behind them, which one import takes (best of five).
Figures Import(const std::string& dir, int tallies) {
  fs::remove_all(dir);
  Configure(dir);
  const std::string base = dir + "/msgbase/ballotra";
  std::vector<ftn::JamMessage> messages;
  uint32_t serial = 1;
  for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Question(q), serial++));
  ftn::JamBase(base).AddAll(messages);
  double ms = 0;
  if (RunMs({NET_BINARY, "import", "--dir", dir}, &ms) != 0) std::abort();
  fs::copy_file(dir + "/BALLOTRA.QST", dir + "/saved.qst");
  fs::copy_file(dir + "/BALLOTRA.NET", dir + "/saved.net");
  const int boards = (tallies + kQuestions - 1) / kQuestions;
  for (int b = 0; b < boards; ++b)
    for (int q = 0; q < kQuestions && int(messages.size()) < kQuestions + tallies; ++q)
      messages.push_back(Stored(Tally(q, b, 1), serial++));
  ftn::JamBase(base).AddAll(messages);
  Figures f;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(dir + "/saved.qst", dir + "/BALLOTRA.QST", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/saved.net", dir + "/BALLOTRA.NET", fs::copy_options::overwrite_existing);
    if (RunMs({NET_BINARY, "import", "--dir", dir}, &ms) != 0) std::abort();
    f.program = std::min(f.program, ms);
    f.raw = std::min(f.raw, RawReadMs(base));
    f.reader = std::min(f.reader, ReaderMs(base, kQuestions, &f.read));
  }
  return f;
}

// 400 network questions with counts from `boards` boards; then one new count
// from each, which a run takes and answers with this board's own (best of five).
Figures Run(const std::string& dir, int boards) {
  fs::remove_all(dir);
  Configure(dir);
  const std::string base = dir + "/msgbase/ballotra";
  ftn::JamBase jam(base);
  std::vector<ftn::JamMessage> messages;
  uint32_t serial = 1;
  for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Question(q), serial++));
  for (int b = 0; b < boards; ++b)
    for (int q = 0; q < kQuestions; ++q) messages.push_back(Stored(Tally(q, b, 1), serial++));
  jam.AddAll(messages);
  double ms = 0;
  if (RunMs({NET_BINARY, "run", "--dir", dir}, &ms) != 0) std::abort();
  fs::copy_file(dir + "/BALLOTRA.QST", dir + "/saved.qst");
  fs::copy_file(dir + "/BALLOTRA.NET", dir + "/saved.net");
  const uint32_t readBefore = uint32_t(messages.size());
  messages.clear();
  for (int b = 0; b < boards; ++b) messages.push_back(Stored(Tally(b % kQuestions, b, 2), serial++));
  jam.AddAll(messages);
  Figures f;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(dir + "/saved.qst", dir + "/BALLOTRA.QST", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/saved.net", dir + "/BALLOTRA.NET", fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(dir + "/outbound")) fs::remove(e.path());
    if (RunMs({NET_BINARY, "run", "--dir", dir}, &ms) != 0) std::abort();
    f.program = std::min(f.program, ms);
    f.raw = std::min(f.raw, RawReadMs(base));
    f.reader = std::min(f.reader, ReaderMs(base, 0, &f.read));
  }
  std::printf("  (BALLOTRA.NET %zu bytes; the run reads the %d messages past %u)\n",
              size_t(fs::file_size(dir + "/saved.net")), boards, readBefore);
  return f;
}

}  // namespace

int main() {
  char top[] = "/tmp/ballotra-net-bench-XXXXXX";
  if (!::mkdtemp(top)) return 1;
  kit::PosixPlatform platform({-1, -1, 0});
  kit::InstallPlatform(platform.Facets());
  std::printf("ballotra-net (a process each, best of 5) against reading the same JAM files in-process\n");
  const double startup = StartupMs(std::string(top) + "/startup");
  std::printf("%-46s %6.1f ms\n", "start-up (an import that finds no base)", startup);
  std::optional<Figures> smaller;
  for (int tallies : {2500, 5000, 10000}) {
    Figures f = Import(std::string(top) + "/import", tallies);
    Report("import of " + std::to_string(tallies) + " tallies (400 questions)", f, smaller ? &*smaller : nullptr);
    smaller = f;
  }
  smaller.reset();
  for (int boards : {25, 50, 100}) {
    Figures f = Run(std::string(top) + "/run", boards);
    Report("run: 400 questions, " + std::to_string(boards) + " boards, a new count each", f,
           smaller ? &*smaller : nullptr);
    smaller = f;
  }
  kit::UninstallPlatform();
  if (!std::getenv("NET_BENCH_KEEP")) fs::remove_all(top);
  return 0;
}
