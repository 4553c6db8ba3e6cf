// LoadUserRecord of the last of 32766 callers, against reading the same user file
// with cat: the user file is read in large chunks, so the door should be close to
// the speed of a plain sequential read.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_kit.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CatMs(const char* name) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(127);
    ::execlp("cat", "cat", name, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Ms(Clock::now() - start);
}

}  // namespace

int main() {
  char dir[] = "/tmp/ballotra-load-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  {
    std::vector<uint8_t> file(size_t(kMaxUsers) * kUserRecordSize, 0);
    for (int i = 0; i < kMaxUsers; ++i) {
      uint8_t* r = file.data() + size_t(i) * kUserRecordSize;
      std::snprintf(reinterpret_cast<char*>(r), kNameLength + 1, "Caller Number %d", i);
      PutU16(r + kAnswersOffset, uint16_t(i));
    }
    FILE* out = std::fopen(kUserFile, "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) return 1;
  }

  bench::BenchKit door;
  if (!door.ok()) return 1;
  std::snprintf(sessionState.LookupName, sizeof sessionState.LookupName, "caller number %d", kMaxUsers - 1);

  // Best of several runs each, with the file in the page cache for both.
  constexpr int kRuns = 15;
  double load = 1e9, cat = 1e9;
  CatMs(kUserFile);
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    bool ok = LoadUserRecord();
    load = std::min(load, Ms(Clock::now() - start));
    if (!ok || sessionState.UserRecordIndex != kMaxUsers - 1) {
      std::printf("LoadUserRecord did not find the last caller\n");
      return 1;
    }
    cat = std::min(cat, CatMs(kUserFile));
  }
  std::printf("user file: %d records, %.1f MB\n", kMaxUsers, double(kMaxUsers) * kUserRecordSize / 1e6);
  std::printf("LoadUserRecord of the last caller: %.2f ms\n", load);
  std::printf("cat of the same file:              %.2f ms\n", cat);
  double ratio = load / cat;
  std::printf("ratio: %.2fx  (goal: within 2x)  %s\n", ratio, ratio <= 2 ? "ok" : "OVER");

  kit::UninstallPlatform();
  std::filesystem::remove_all(dir);
  return 0;
}
