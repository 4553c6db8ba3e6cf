// Start-up cost of the door: from exec to the first byte it sends a DOOR.SYS caller
// (the kit has read a 60-line configuration file and the drop file by then; -NAD
// so no detection wait), against exec to exit of a C++ program that only exits.
// Goal: within 3x. Prints the medians of a few hundred runs of each, and of the
// fully static build of the door beside the dynamic one when it is built.
#include <fcntl.h>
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

#if defined(BALLOTRA_BINARY) && defined(TRIVIAL_EXIT_BINARY)

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sixty lines as a sysop writes them: comments, kit keywords, the door's own.
// clang-format off
std::string Config() {
  const char* lines[] = {
      "; BaLlOtRa configuration", "", "SysopName Sam Sysop", "SystemName Example BBS", "Node 2",
      "InactivityTimeout 300", "PageDuration 20", "MaximumDoorTime 90", "; paging hours",
      "SundayPagingHours 09:00 21:00", "MondayPagingHours 08:00 22:00", "TuesdayPagingHours 08:00 22:00",
      "WednesdayPagingHours 08:00 22:00", "ThursdayPagingHours 08:00 22:00", "FridayPagingHours 08:00 23:00",
      "SaturdayPagingHours 10:00 23:00", "StatusType Standard", "ChatUserColour bright white",
      "ChatSysopColour bright red", "; the door's own settings", "ViewUnanswered No", "ColorScheme DEF",
      "AnswerAdding Optional", "MultipleAdds Optional", "NoSameAnswer Yes", "AllowAnonymous Yes",
      "MultipleAnswers Yes", "ViewOwnResults Yes", "AllowPage Yes", "AllowAdd Yes", "AddSecurity 10",
      "MinSecurity 5", "ColoredResults Yes", "AllowUnvote Yes", "AllowChange Yes", "AllowDelete Yes",
      "DeleteAfter 90", "SysopSecurity 100", "UseHandles No"};
  std::string text;
  int count = 0;
  for (const char* line : lines) {
    text += std::string(line) + "\r\n";
    ++count;
  }
  for (; count < 60; ++count) text += "; filler comment line " + std::to_string(count) + "\r\n";
  return text;
}
// clang-format on

// Microseconds from spawn to the door's first byte on its standard output.
double DoorToFirstByte(const char* path) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::abort();
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string binary = path;
  char nad[] = "-NAD";
  char* argv[] = {binary.data(), nad, nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) std::abort();
  close(out[1]);
  close(in[0]);
  char byte;
  ssize_t n = read(out[0], &byte, 1);
  auto end = Clock::now();
  if (n != 1) {
    std::fprintf(stderr, "the door sent nothing\n");
    std::exit(1);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  close(in[1]);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double TrivialToExit() {
  char binary[] = TRIVIAL_EXIT_BINARY;
  char* argv[] = {binary, nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, binary, nullptr, nullptr, argv, environ) != 0) std::abort();
  waitpid(pid, nullptr, 0);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  if (runs < 1) runs = 1;
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("ballotra-bench-" + std::to_string(getpid()));
  fs::create_directory(dir);
  fs::current_path(dir);
  bench::WriteFile("DOOR.SYS", bench::DoorSys());
  bench::WriteFile("BALLOTRA.CFG", Config());
  setenv("LANG", "C", 1);

#ifdef BALLOTRA_STATIC_BINARY
  const char* staticBinary = BALLOTRA_STATIC_BINARY;
#else
  const char* staticBinary = nullptr;
#endif
  std::vector<double> door, trivial, staticDoor;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so all see the same machine load.
    door.push_back(DoorToFirstByte(BALLOTRA_BINARY));
    trivial.push_back(TrivialToExit());
    if (staticBinary) staticDoor.push_back(DoorToFirstByte(staticBinary));
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);

  double d = bench::Median(door), t = bench::Median(trivial);
  std::printf("runs: %d\n", runs);
  std::printf("door, exec to first byte (DOOR.SYS, 60-line BALLOTRA.CFG): median %.0f us\n", d);
  std::printf("trivial C++ program, exec to exit:                         median %.0f us\n", t);
  std::printf("ratio: %.2fx (goal: within 3x)\n", d / t);
  if (!staticDoor.empty()) {
    double s = bench::Median(staticDoor);
    std::printf("static door, exec to first byte:                           median %.0f us (%.2fx the dynamic)\n", s,
                s / d);
  }
  return 0;
}

#else

int main() {
  std::printf("startup_bench: the ballotra binary is not built yet\n");
  return 0;
}

#endif
