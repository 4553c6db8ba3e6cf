// ballotra-report of 400 questions in every format, against cat of the question
// file: both are a process that reads the file and writes a stream, so the goal
// is that drawing the results costs little beside starting and reading.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/record_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the program with its output to /dev/null; its exit status, or -1.
int RunMs(const std::vector<std::string>& argv, double* ms) {
  std::fflush(stdout);  // else the child's freopen writes out what the parent had buffered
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

}  // namespace

int main() {
  char dir[] = "/tmp/ballotra-report-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  std::string file;
  for (int i = 0; i < 400; ++i) {
    testrec::Question q;
    q.text = "Question number " + std::to_string(i + 1) + ": which of these do you like best of all?";
    q.text.resize(70, '.');
    bool oneLine = i % 2 == 0;
    q.flags = oneLine ? testrec::kOneLine : 0;
    q.answerCount = oneLine ? 15 : 7;
    q.lines.clear();
    q.votes.clear();
    for (int a = 0; a < 15; ++a) {
      q.lines.push_back("Answer line " + std::to_string(a + 1) + " with some words");
      q.votes.push_back(uint16_t(a * 37 + i));
    }
    q.voters = 20000;
    file += q.Bytes();
  }
  bench::WriteFile("BALLOTRA.QST", file);

  constexpr int kRuns = 15;
  double cat = 1e9, ms = 0;
  for (int run = 0; run < kRuns; ++run) {
    RunMs({"cat", "BALLOTRA.QST"}, &ms);
    cat = std::min(cat, ms);
  }
  std::printf("question file: 400 questions, %.0f KB; cat of it: %.2f ms\n", file.size() / 1e3, cat);
  int status = 0;
  for (const char* format : {"ans", "asc", "utf8", "html", "json", "csv"}) {
    double best = 1e9;
    int code = 0;
    for (int run = 0; run < kRuns && code == 0; ++run) {
      code = RunMs({REPORT_BINARY, "--format", format}, &ms);
      best = std::min(best, ms);
    }
    if (code == 2) {
      std::printf("%-5s not in this build\n", format);
      continue;
    }
    if (code != 0) {
      std::printf("%-5s failed with %d\n", format, code);
      status = 1;
      continue;
    }
    double ratio = best / cat;
    std::printf("%-5s %7.2f ms  ratio %.2fx  (goal: within 5x)  %s\n", format, best, ratio, ratio <= 5 ? "ok" : "OVER");
  }
  std::filesystem::remove_all(dir);
  return status;
}
