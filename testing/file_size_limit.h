// A disk that fills up, in-process: while a FileSizeLimit lives, no regular file
// this process writes grows past `bytes`, and a write that would cross the limit
// falls short there, as on a full disk (the kernel's RLIMIT_FSIZE, with SIGXFSZ
// ignored so that crossing it fails the write instead of ending the process).
//
//   kit::FileSizeLimit full(log.size() + 10);  // the next line goes in 10 bytes only
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace kit {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Moves the limit; true when it took (never above the hard limit).
  bool Set(uint64_t bytes) {
    struct rlimit limit = old_;
    limit.rlim_cur = rlim_t(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace kit
