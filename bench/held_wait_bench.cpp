// CPU time of a door waiting 10 s in OpenShared for a data file another process
// holds: the wait sleeps between tries instead of spinning.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_kit.h"
#include "bench/bench_support.h"
#include "doorkit/kit.h"
#include "store/record_access.h"

int main() {
  char dir[] = "/tmp/ballotra-held-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  if (FILE* f = std::fopen(kQuestionFile, "wb")) {
    std::fputc(0, f);
    std::fclose(f);
  }
  constexpr int kHoldMs = 10'000;
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  pid_t holder = ::fork();
  if (holder == 0) {
    kit::PosixPlatform own({-1, -1, 0});
    std::unique_ptr<kit::File> file;
    if (own.files().OpenLocked(kQuestionFile, kit::OpenMode::kReadWrite, &file).code() != kit::Status::kOk) ::_exit(1);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::usleep(kHoldMs * 1000);
    ::_exit(0);
  }
  char byte;
  if (::read(ready[0], &byte, 1) != 1) return 1;

  bench::BenchKit door;
  if (!door.ok()) return 1;
  kit::PosixPlatform& platform = door.platform;

  double before = bench::CpuMs();
  int64_t start = platform.clock().NowMs();
  bool opened = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite) != nullptr;
  int64_t wall = platform.clock().NowMs() - start;
  double cpu = bench::CpuMs() - before;
  ::waitpid(holder, nullptr, 0);

  std::printf("file held by another process for %d ms: %s after %lld ms\n", kHoldMs, opened ? "opened" : "NOT opened",
              static_cast<long long>(wall));
  std::printf("CPU time while waiting: %.3f ms  (goal: below 50 ms)  %s\n", cpu, cpu < 50 ? "ok" : "OVER");
  kit::UninstallPlatform();
  std::filesystem::remove_all(dir);
  return opened ? 0 : 1;
}
