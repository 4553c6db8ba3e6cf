// The editor's erase pass over a full user file (32766 callers), against reading
// and writing the same file once with a plain loop of the same chunk size: the pass
// moves every caller's choices in place, so it should cost about one read and one
// write of the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "doorkit/posix/platform_posix.h"
#include "manage/answer_sets.h"
#include "store/record_access.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr size_t kChunk = 1024 * kUserRecordSize;

double PlainLoopMs(const char* name) {
  auto start = Clock::now();
  int fd = ::open(name, O_RDWR);
  if (fd < 0) std::exit(1);
  std::vector<uint8_t> buffer(kChunk);
  for (off_t at = 0;; at += off_t(kChunk)) {
    ssize_t got = ::pread(fd, buffer.data(), kChunk, at);
    if (got <= 0) break;
    if (::pwrite(fd, buffer.data(), size_t(got), at) != got) std::exit(1);
  }
  ::close(fd);
  return Ms(Clock::now() - start);
}

double ErasePassMs(const char* name, int question) {
  auto start = Clock::now();
  std::unique_ptr<kit::File> file;
  if (kit::CurrentFiles().OpenLocked(name, kit::OpenMode::kReadWrite, &file).code() != kit::Status::kOk) std::exit(1);
  std::vector<AnswerSet> old;
  bool restored = true;
  if (!RewriteAnswerSets(*file, question, SetChange{1, 4}, &old, &restored) || old.size() != size_t(kMaxUsers)) {
    std::printf("the pass failed\n");
    std::exit(1);
  }
  file.reset();
  return Ms(Clock::now() - start);
}

}  // namespace

int main() {
  char dir[] = "/tmp/ballotra-erase-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  {
    std::vector<uint8_t> file(size_t(kMaxUsers) * kUserRecordSize, 0);
    for (int i = 0; i < kMaxUsers; ++i) {
      uint8_t* r = file.data() + size_t(i) * kUserRecordSize;
      std::snprintf(reinterpret_cast<char*>(r), kNameLength + 1, "Caller Number %d", i);
      for (int q = 0; q < kMaxQuestions; ++q) PutU16(r + kAnswersOffset + 2 * q, uint16_t((i + q) & 0x800F));
    }
    FILE* out = std::fopen(kUserFile, "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) return 1;
  }
  kit::PosixPlatform platform;
  kit::InstallPlatform(platform.Facets());

  // Best of several runs each, with the file in the page cache for both; each run
  // erases in another question's column, so every pass has sets to move.
  constexpr int kRuns = 15;
  double pass = 1e9, plain = 1e9;
  PlainLoopMs(kUserFile);
  for (int run = 0; run < kRuns; ++run) {
    pass = std::min(pass, ErasePassMs(kUserFile, run));
    plain = std::min(plain, PlainLoopMs(kUserFile));
  }
  std::printf("user file: %d records, %.1f MB\n", kMaxUsers, double(kMaxUsers) * kUserRecordSize / 1e6);
  std::printf("erase pass over every caller:        %.2f ms\n", pass);
  std::printf("plain read and write of the file:    %.2f ms\n", plain);
  double ratio = pass / plain;
  std::printf("ratio: %.2fx  (goal: within 2x)  %s\n", ratio, ratio <= 2 ? "ok" : "OVER");

  kit::UninstallPlatform();
  std::filesystem::remove_all(dir);
  return 0;
}
