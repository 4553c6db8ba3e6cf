// Reading a JAM base of 10,000 poll-sized messages with the reader, against reading
// the same three files into memory and nothing more: the reader's checks and its
// copies of every field should cost little beside the reads themselves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"
#include "network/jam.h"
#include "testing/jam_bytes.h"

namespace {

constexpr int kMessages = 10'000;

const std::string& BasePath() {
  static const std::string path = [] {
    char dir[] = "/tmp/ballotra-jam-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    testjam::Base base;
    for (int i = 0; i < kMessages; ++i) {
      char serial[9];
      std::snprintf(serial, sizeof serial, "%08x", i);
      base.Add(
          testjam::Sample(serial, "Best colour?\rRed\rGreen\rBlue\r--- ballotra 3.2\r * Origin: A board (21:1/100)\r"));
    }
    std::string p = std::string(dir) + "/ballotra";
    if (!base.WriteFiles(p)) std::abort();
    return p;
  }();
  return path;
}

size_t ReadWhole(const std::string& name, std::string* bytes) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  bytes->clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, size_t(n));
  ::close(fd);
  return bytes->size();
}

void ReadJamBase(benchmark::State& state) {
  kit::PosixPlatform platform({-1, -1, 0});
  kit::InstallPlatform(platform.Facets());
  const std::string& base = BasePath();
  net::JamRead read;
  for (auto _ : state) {
    if (!net::ReadJamSince(base, 0, kMessages, 0, &read) || read.messages.size() != size_t(kMessages))
      state.SkipWithError("the base did not read whole");
    benchmark::DoNotOptimize(read.messages.data());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  kit::UninstallPlatform();
}
BENCHMARK(ReadJamBase)->Unit(benchmark::kMillisecond);

void ReadTheThreeFilesRaw(benchmark::State& state) {
  const std::string& base = BasePath();
  std::string jhr, jdt, jdx;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = ReadWhole(base + ".jhr", &jhr) + ReadWhole(base + ".jdt", &jdt) + ReadWhole(base + ".jdx", &jdx);
    benchmark::DoNotOptimize(jhr.data());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(ReadTheThreeFilesRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(BasePath()).parent_path());
  return 0;
}
