// The maintenance run on full data files: 400 questions, half of them deleted, and
// 32766 callers, against copying both files with cp. Both are whole processes as
// the sysop starts them; the door's run also syncs both new files and the
// directory, which cp does not. Goal: within 2x. Prints the medians of some runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/record_bytes.h"

#if defined(BALLOTRA_BINARY)

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every other question Deleted.
std::string Questions() {
  std::string file;
  for (int i = 0; i < 400; ++i) {
    file += testrec::BlankQuestion{.text = "Question number " + std::to_string(i) + "?",
                                   .answerCount = 2,
                                   .flags = i % 2 ? testrec::kDel : testrec::kOneLine}
                .Bytes();
  }
  return file;
}

// Each caller answered two questions, so nearly everyone stays.
std::string Users() {
  std::string file;
  for (int i = 0; i < 32766; ++i) {
    const uint16_t set = uint16_t(1 << (i % 3));
    file += testrec::UserBytes("Caller " + std::to_string(i), {{i % 400, set}, {(i * 7 + 1) % 400, set}});
  }
  return file;
}

double Spawn(std::vector<std::string> args, const fs::path& dir) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status)) std::abort();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) runs = 1;
  fs::path root = fs::temp_directory_path() / ("ballotra-pack-bench-" + std::to_string(getpid()));
  fs::path door = root / "door", copy = root / "copy";
  fs::create_directories(door);
  fs::create_directories(copy);
  bench::WriteFile(root / "QST", Questions());
  bench::WriteFile(root / "USR", Users());

  std::vector<double> pack, cp, cpSync;
  size_t packedUsers = 0;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so both see the same machine load.
    fs::copy_file(root / "QST", door / "BALLOTRA.QST", fs::copy_options::overwrite_existing);
    fs::copy_file(root / "USR", door / "BALLOTRA.USR", fs::copy_options::overwrite_existing);
    ::sync();  // the restored files' write-back must not fall into the timed run
    pack.push_back(Spawn({BALLOTRA_BINARY, "-M"}, door));
    packedUsers = fs::file_size(door / "BALLOTRA.USR") / 836;
    fs::remove(copy / "QST");
    fs::remove(copy / "USR");
    cp.push_back(Spawn({"cp", (root / "QST").string(), (root / "USR").string(), copy.string()}, root));
    // The same copy made durable, as the door's run is.
    cpSync.push_back(cp.back() + Spawn({"sync", (copy / "QST").string(), (copy / "USR").string()}, root));
  }
  fs::remove_all(root);

  double p = bench::Median(pack), c = bench::Median(cp), cs = bench::Median(cpSync);
  std::printf("ballotra -M, 400 questions (200 deleted), 32766 callers (%zu kept): %.2f ms (median of %d)\n",
              packedUsers, p, runs);
  std::printf("cp of both files: %.2f ms\n", c);
  std::printf("cp of both files, then sync of both copies: %.2f ms\n", cs);
  std::printf("ratio %.2f to cp (goal: within 2x), %.2f to cp and sync\n", p / c, p / cs);
  return 0;
}

#else
int main() {
  std::puts("pack_bench: built without the door binary");
  return 0;
}
#endif
