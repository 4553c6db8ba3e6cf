// One full screen of text (24 lines of 79 characters) with 30 colour changes,
// through KitPrintf to a caller on a socket pair: how many write() calls and
// bytes it takes once the kit waits for the next key.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_kit.h"
#include "doorkit/kit.h"

int main() {
  bench::BenchKit door;
  if (!door.ok()) return 1;
  kit::PosixPlatform& platform = door.platform;
  kitControl.ansiOn = true;

  static const char* const kColours[] = {"bright red", "green",        "bright white on blue",
                                         "yellow",     "bright black", "cyan"};
  constexpr int kScreens = 200;
  uint64_t writes = 0, bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (int screen = 0; screen < kScreens; ++screen) {
    uint64_t writesBefore = platform.terminal().LineWriteCalls(), bytesBefore = platform.terminal().LineBytesWritten();
    int changes = 0;
    for (int row = 0; row < 24; ++row) {
      std::string text(79, char('A' + row));
      // 30 changes over 24 lines: one at each line start, six more mid-line.
      KitPrintf("`%s`%.40s%s%s\n\r", kColours[changes++ % 6], text.c_str(), row < 6 ? "`white`" : "",
                text.c_str() + 40);
      if (row < 6) ++changes;
    }
    KitGetKey(false);  // the kit waits: the screen leaves
    writes = platform.terminal().LineWriteCalls() - writesBefore;
    bytes = platform.terminal().LineBytesWritten() - bytesBefore;
    char sink[65536];
    struct pollfd p = {door.line[1], POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && ::read(door.line[1], sink, sizeof sink) > 0) {}
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kScreens;

  std::printf("one screen, 24 x 79 characters, 30 colour changes:\n");
  std::printf("  write() calls: %llu  (goal: at most 3)  %s\n", static_cast<unsigned long long>(writes),
              writes <= 3 ? "ok" : "OVER");
  std::printf("  bytes on the line: %llu  (text alone: %d)\n", static_cast<unsigned long long>(bytes), 24 * 81);
  std::printf("  time to build and send: %.1f us per screen\n", us);
  kit::UninstallPlatform();
  return 0;
}
