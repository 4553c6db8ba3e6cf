// CPU time of a kit that waits 10 s for a key that never comes, on the POSIX
// platform with a socket pair as the caller's line.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "doorkit/kit.h"
#include "doorkit/platform_posix.h"

namespace {

double CpuMs() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  kit::PosixPlatform platform({-1, -1, 0});
  kit::InstallPlatform(&platform);
  kitControl.initialised = true;
  platform.AttachLine(kit::LineKind::kStdio, sv[0]);

  constexpr int kWaitMs = 10'000;
  double before = CpuMs();
  int64_t start = platform.NowMs();
  KitIdleWait(kWaitMs);
  int64_t wall = platform.NowMs() - start;
  double cpu = CpuMs() - before;

  std::printf("idle wait for a key: %d ms asked, %lld ms waited\n", kWaitMs, static_cast<long long>(wall));
  std::printf("CPU time while waiting: %.3f ms  (goal: below 10 ms)  %s\n", cpu, cpu < 10 ? "ok" : "OVER");
  kit::InstallPlatform(nullptr);
  return 0;
}
