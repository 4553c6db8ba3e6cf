// Votes per second of 8 and 32 door processes counting votes on one question
// through the store as the door's vote does (ReadQuestionForUpdate, then
// ReadOwnRecordForUpdate, WriteQuestionAndOwnRecord), against the same loop written
// plainly (open, blocking lock, read, write, close, for the question record and then
// the process's own user record under the first lock), and CPU per vote.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "records/records.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double votesPerSecond;
  double cpuUsPerVote;
  bool counted;
};

// Runs the workers at once; each gets a silent open pipe as its caller's line.
Result Run(const char* mode, int processes, int votesEach) {
  std::vector<uint8_t> record(kQuestionRecordSize, 0);
  record[kAnswerCountOffset] = 3;
  FILE* f = std::fopen("BALLOTRA.QST", "wb");
  std::fwrite(record.data(), 1, record.size(), f);
  std::fclose(f);

  int line[2];
  if (::pipe(line) != 0) std::exit(1);
  std::string count = std::to_string(votesEach);
  double cpuBefore = bench::CpuMs(RUSAGE_CHILDREN);
  auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int i = 0; i < processes; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(line[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(STORE_WORKER_BINARY, STORE_WORKER_BINARY, mode, count.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = bench::CpuMs(RUSAGE_CHILDREN) - cpuBefore;
  ::close(line[0]);
  ::close(line[1]);

  f = std::fopen("BALLOTRA.QST", "rb");
  size_t got = std::fread(record.data(), 1, record.size(), f);
  std::fclose(f);
  int total = processes * votesEach;
  bool counted = ok && got == record.size() && GetU16(record.data() + kVoterCountOffset) == uint16_t(total);
  return {total / seconds, cpu * 1e3 / total, counted};
}

}  // namespace

int main() {
  char dir[] = "/tmp/ballotra-vote-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  int status = 0;
  // Each side runs five times, alternating, and the medians are compared: one run
  // of a few hundred milliseconds is at the mercy of whatever else the machine does.
  constexpr int kRounds = 5;
  for (int processes : {8, 32}) {
    int each = 16000 / processes;  // stays below the 16-bit VoterCount
    std::vector<double> storeRates, storeCpu, plainRates, plainCpu;
    bool counted = true;
    for (int round = 0; round < kRounds; ++round) {
      Result store = Run("vote", processes, each);
      Result plain = Run("plain-vote", processes, each);
      storeRates.push_back(store.votesPerSecond);
      storeCpu.push_back(store.cpuUsPerVote);
      plainRates.push_back(plain.votesPerSecond);
      plainCpu.push_back(plain.cpuUsPerVote);
      if (!store.counted || !plain.counted) counted = false;
    }
    double storeRate = bench::Median(storeRates), plainRate = bench::Median(plainRates);
    std::printf("%2d processes, %d votes each (median of %d):\n", processes, each, kRounds);
    std::printf("  store: %8.0f votes/s, %6.1f us CPU per vote\n", storeRate, bench::Median(storeCpu));
    std::printf("  plain: %8.0f votes/s, %6.1f us CPU per vote\n", plainRate, bench::Median(plainCpu));
    if (!counted) std::printf("  COUNT WRONG\n");
    double ratio = plainRate / storeRate;
    std::printf("  plain/store throughput: %.2fx  (goal: within 1.5x)  %s\n", ratio, ratio <= 1.5 ? "ok" : "OVER");
    if (!counted) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
