// CPU time of a kit that waits 10 s for a key that never comes, on the POSIX
// platform with a socket pair as the caller's line, with the kit's timers running
// as in a session (the time limit and the inactivity time-out).
#include <unistd.h>

#include <cstdio>

#include "bench/bench_kit.h"
#include "bench/bench_support.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

int main() {
  bench::BenchKit door;
  if (!door.ok()) return 1;
  kit::PosixPlatform& platform = door.platform;
  kitControl.timeLeft = 60;
  KitStartTimers();

  constexpr int kWaitMs = 10'000;
  double before = bench::CpuMs();
  int64_t start = platform.clock().NowMs();
  KitIdleWait(kWaitMs);
  int64_t wall = platform.clock().NowMs() - start;
  double cpu = bench::CpuMs() - before;

  std::printf("idle wait for a key: %d ms asked, %lld ms waited\n", kWaitMs, static_cast<long long>(wall));
  std::printf("CPU time while waiting: %.3f ms  (goal: below 10 ms)  %s\n", cpu, cpu < 10 ? "ok" : "OVER");
  kit::UninstallPlatform();
  return 0;
}
