// Key-to-screen latency of the main menu: from a caller's key to the last byte of
// the menu drawn again, over pipes, against one byte echoed by cat on the same kind
// of pipe (goal: within 2x). Then the bytes of the main menu and of one results
// screen in ANSI against the same screens with their colour sequences left out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/record_bytes.h"

#if defined(BALLOTRA_BINARY)

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One one-line question with five answers and 40 votes, at the published offsets;
// Jane Doe has voted on it, so the results walk shows it.
void WriteData() {
  const testrec::Question q{.text = "Which door game keeps you online?",
                            .lines = {"Trade wars", "Adventure", "Word puzzles", "Card games", "Something else"},
                            .answerCount = 5,
                            .votes = {14, 9, 8, 6, 3},
                            .voters = 40,
                            .flags = testrec::kOneLine,
                            .creator = "Sam Sysop",
                            .created = 0};
  bench::WriteFile("BALLOTRA.QST", q.Bytes());
  bench::WriteFile("BALLOTRA.USR", testrec::UserBytes("Jane Doe", {{0, 1}}));
}

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;  // we write to in, read from out
};

Child Spawn(std::vector<std::string> args) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(to[0]);
  close(from[1]);
  c.in = to[1];
  c.out = from[0];
  return c;
}

void End(Child& c) {
  close(c.in);
  close(c.out);
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
}

// Reads until the text, then to the end of the colour sequence that closes it when
// one follows at once. Returns what was read.
std::string ReadUntil(int fd, const std::string& text, bool closingColour) {
  std::string got;
  char buffer[8192];
  for (;;) {
    size_t at = got.find(text);
    if (at != std::string::npos) {
      size_t end = at + text.size();
      if (!closingColour) return got;
      if (end < got.size() && got[end] == '\033') {
        size_t m = got.find('m', end);
        if (m != std::string::npos) return got;
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
      std::fprintf(stderr, "menu_bench: no screen within 5 s; got %zu bytes: %.300s\n", got.size(), got.c_str());
      std::exit(1);
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr, "menu_bench: the door ended\n");
      std::exit(1);
    }
    got.append(buffer, size_t(n));
  }
}

void Send(int fd, char key) {
  if (write(fd, &key, 1) != 1) std::abort();
}

std::string WithoutColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= '@' && s[j] <= '~')) ++j;
      i = j;
      continue;
    }
    out += s[i];
  }
  return out;
}

double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  if (runs < 1) runs = 1;
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("ballotra-menu-bench-" + std::to_string(getpid()));
  fs::create_directory(dir);
  fs::current_path(dir);
  bench::WriteFile("DOOR.SYS", bench::DoorSys());
  // A refused P draws the menu again, and nothing else.
  bench::WriteFile("BALLOTRA.CFG", "AllowPage No\r\nViewUnanswered Yes\r\n");
  WriteData();
  setenv("LANG", "C", 1);
  // A directory as the sysop leaves it: not changed in the last moments.
  sleep(2);

  const std::string prompt = "Enter yer choice >";
  Child door = Spawn({BALLOTRA_BINARY, "-NAD"});
  Child echo = Spawn({"cat"});
  ReadUntil(door.out, prompt, true);

  std::vector<double> doorTimes, echoTimes;
  std::string menu;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    Send(door.in, 'P');
    std::string screen = ReadUntil(door.out, prompt, true);
    doorTimes.push_back(Us(start, Clock::now()));
    if (i == 0) menu = screen.substr(screen.find("P\n\r") + 3);

    start = Clock::now();
    Send(echo.in, 'x');
    ReadUntil(echo.out, "x", false);
    echoTimes.push_back(Us(start, Clock::now()));
  }

  Send(door.in, 'R');
  std::string results = ReadUntil(door.out, "to stop :", false);
  results = results.substr(results.find("R\n\r") + 3);
  End(door);
  End(echo);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);

  double d = bench::Median(doorTimes), e = bench::Median(echoTimes);
  std::printf("runs: %d\n", runs);
  std::printf("main menu, key to last byte of the redrawn menu: median %.0f us\n", d);
  std::printf("cat, one byte echoed over a pipe:                median %.0f us\n", e);
  std::printf("ratio: %.2fx (goal: within 2x)\n", d / e);
  std::string plainMenu = WithoutColour(menu), plainResults = WithoutColour(results);
  std::printf("main menu bytes: ANSI %zu, without colour %zu, ratio %.2f\n", menu.size(), plainMenu.size(),
              double(menu.size()) / double(plainMenu.size()));
  std::printf("results screen bytes: ANSI %zu, without colour %zu, ratio %.2f\n", results.size(), plainResults.size(),
              double(results.size()) / double(plainResults.size()));
  return 0;
}

#else

int main() {
  std::printf("menu_bench: the ballotra binary is not built yet\n");
  return 0;
}

#endif
