// CPU of an attached console: a headless door redraws its caller's screen once a
// second for 10 s while `ballotra attach`'s loop, in a child, mirrors it. The door's
// share (the screen model, UTF-8, the socket) and the attach process's own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/socket.h>

#include <memory>

#include "bench/bench_support.h"
#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"

namespace {

// A full screen: 24 lines, 30 colour changes, line characters of code page 437.
void RedrawScreen(int round) {
  KitClearScreen();
  for (int line = 0; line < 24; ++line) {
    if (line < 15)
      KitPrintf("`bright yellow`%2d`white` \304\304 Question %d of the day `bright cyan`[%d votes]\n\r", line, line,
                round);
    else
      KitPrintf("  %-70s\n\r", "an answer line that fills most of the width of the screen .....");
  }
}

}  // namespace

int main() {
  std::string dir = std::filesystem::temp_directory_path().string() + "/ballotra-console-bench-XXXXXX";
  if (!::mkdtemp(dir.data()) || ::chdir(dir.c_str()) != 0) return 1;
  int line[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) return 1;
  auto door = std::make_unique<kit::PosixPlatform>(kit::ConsoleSetup{-1, -1, 0});
  kit::PosixPlatform& platform = *door;
  kit::InstallPlatform(door->Facets());
  kitControl.initialised = true;
  kitControl.ansiOn = true;
  platform.terminal().AttachLine(kit::LineKind::kStdio, line[0]);
  if (!platform.terminal().ListenForConsole(KitConsoleSocketName(1).c_str())) return 1;

  pid_t attach = ::fork();
  if (attach == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    KitAttachConsole(1, "");
  }
  kit::KeyOrigin origin;
  for (int i = 0; i < 500 && !platform.terminal().TakeConsoleAttached(); ++i)
    platform.terminal().WaitForKey(10, &origin);

  constexpr int kRounds = 10;
  char sink[65536];
  double before = bench::CpuMs();
  for (int round = 0; round < kRounds; ++round) {
    RedrawScreen(round);
    KitIdleWait(1000);
    while (::recv(line[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {}  // the caller reads his screen
  }
  double doorCpu = bench::CpuMs() - before;
  kit::UninstallPlatform();
  door.reset();  // closes the socket: the attach process ends
  int status = 0;
  ::waitpid(attach, &status, 0);
  double attachCpu = bench::CpuMs(RUSAGE_CHILDREN);
  std::filesystem::remove_all(dir);

  std::printf("attached console, a screen redraw a second for %d s\n", kRounds);
  std::printf("door's CPU while serving it: %.3f ms  (goal: below 20 ms)  %s\n", doorCpu, doorCpu < 20 ? "ok" : "OVER");
  std::printf("attach process's CPU:        %.3f ms  (goal: below 20 ms)  %s\n", attachCpu,
              attachCpu < 20 ? "ok" : "OVER");
  return 0;
}
