// Files on POSIX:
//   - PosixFile: positioned reads and writes that go on after short counts and
//     EINTR, a failure's errno kept with the file's name;
//   - the hold on a data file: an open-file-description lock over the whole file,
//     and the traps of POSIX locks it steers around (below, at OpenLocked);
//   - another program's files read as it shares them: read-only, with no hold or
//     with a shared lock on the first byte waited for (OpenWithRecordLock);
//   - small reads that a planted FIFO or device cannot hang, the case-ignoring
//     search with its cached listing, the log's one-write append (cut off again
//     when a full disk takes only part of it);
//   - ReplaceFile and PublishFile: a new file beside the old one, synced, renamed
//     over it, the directory synced (PublishNewFile: linked to a name not taken);
//     the removal of such new files that a killed process left;
//   - TouchFile: an empty mark for a program outside, never through a link.
// A test's faults (SetFault) are asked before every write, sync, truncation,
// rename and removal, so the fake platform fails the real code.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "doorkit/posix/platform_posix.h"

namespace kit {

Status File::ReadExactly(uint64_t offset, void* buffer, size_t length) {
  if (length == 0) return Status();
  size_t got = 0;
  Status status = ReadAt(offset, buffer, length, &got);
  if (status && got != length)
    return Status::Refused(Name(), "the file ends at byte " + std::to_string(offset + got) + ", before byte " +
                                       std::to_string(offset + length));
  return status;
}

namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string name, const FileFault* fault) : fd_(fd), name_(std::move(name)), fault_(fault) {}
  ~PosixFile() override { ::close(fd_); }  // never retried: the descriptor is gone either way

  Status ReadAt(uint64_t offset, void* buffer, size_t length, size_t* got) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *got = done;
        return Failure(errno);
      }
      if (n == 0) break;
      done += size_t(n);
    }
    *got = done;
    return Status();
  }
  Status WriteAt(uint64_t offset, const void* buffer, size_t length) override {
    if (Failing(FileStep::kWrite)) return Failure(EIO);
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failure(errno);
      if (n == 0) return Failure(ENOSPC);
      done += size_t(n);
    }
    return Status();
  }
  Status Size(int64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failure(errno);
    *size = int64_t(st.st_size);
    return Status();
  }
  Status Truncate(uint64_t length) override {
    if (Failing(FileStep::kTruncate)) return Failure(EIO);
    int r;
    do r = ::ftruncate(fd_, off_t(length));
    while (r != 0 && errno == EINTR);
    return r == 0 ? Status() : Failure(errno);
  }
  std::string Name() const override { return name_; }
  // A failed fsync is not retried: the data it was to write may be gone.
  Status Sync() override {
    if (Failing(FileStep::kSync)) return Failure(EIO);
    return ::fsync(fd_) == 0 ? Status() : Failure(errno);
  }

 private:
  bool Failing(FileStep step) const { return fault_ && *fault_ && (*fault_)(step); }
  Status Failure(int error) const { return Status::FromErrno(error, name_); }

  int fd_;
  std::string name_;
  const FileFault* fault_;  // the owner's, which outlives its files
};

// The names in one directory, read again only when the directory changed: the menu
// looks for its display files at every redraw, and a scan per name would be most
// of a redraw's cost.
struct DirectoryNames {
  std::string directory;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  std::vector<std::string> names;
  bool valid = false;
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const std::vector<std::string>* NamesIn(const std::string& directory) {
  static DirectoryNames cache;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return nullptr;
  if (cache.valid && cache.directory == directory && cache.device == st.st_dev && cache.inode == st.st_ino &&
      SameTime(cache.modified, st.st_mtim))
    return &cache.names;
  cache = DirectoryNames{};
  DIR* d = ::opendir(directory.c_str());
  if (!d) return nullptr;
  while (struct dirent* e = ::readdir(d)) cache.names.emplace_back(e->d_name);
  ::closedir(d);
  cache.directory = directory;
  cache.device = st.st_dev;
  cache.inode = st.st_ino;
  cache.modified = st.st_mtim;
  // A file system with coarse times may not move the time for a change made in
  // the same tick as the scan; such a listing is not kept.
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  cache.valid = now.tv_sec > st.st_mtim.tv_sec + 1;
  return &cache.names;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd, std::string name) {
  return std::make_unique<PosixFile>(fd, std::move(name), nullptr);
}

std::string PosixFiles::PathOf(const char* name) const {
  if (base_.empty() || name[0] == '/') return name;
  return name[0] == '\0' ? base_ : base_ + "/" + name;
}

// Opening is the hold. Open-file-description locks (not classic fcntl locks,
// which a process never conflicts with and loses on any close of the file) give
// DOS's sharing rule: a second open is refused even inside this process. A write
// lock needs a descriptor open for writing, so a read open asks for read-write
// and falls back to read-only (with a read lock) only for a file it may not
// write, which nobody can change under it anyway.
Status PosixFiles::OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) {
  out->reset();
  const std::string path = PathOf(name);
  int flags = O_CLOEXEC;
  // clang-format off
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDWR; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kAppend: flags |= O_RDWR | O_CREAT; break;
    // No O_TRUNC: the old content must stay until the lock is ours.
    case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT; break;
  }
  // clang-format on
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(path.c_str(), flags, 0644);
    short lockType = F_WRLCK;
    if (fd < 0 && mode == OpenMode::kRead && (errno == EACCES || errno == EROFS)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      lockType = F_RDLCK;
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, name);
    }
    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EINTR) continue;
      return error == EAGAIN || error == EACCES ? Status::Busy(name) : Status::FromErrno(error, name);
    }
    // The holder we waited for may have renamed a new file over this name or
    // removed it; then our lock guards a file nobody else will open. Such a file
    // has no name left; only one with several names needs the name looked up.
    struct stat held, named;
    if (::fstat(fd, &held) != 0) {
      int error = errno;
      ::close(fd);
      return Status::FromErrno(error, name);
    }
    if (held.st_nlink == 0 || (held.st_nlink > 1 && (::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
                                                     held.st_ino != named.st_ino))) {
      ::close(fd);
      continue;
    }
    if (mode == OpenMode::kCreate) {
      int error = Failing(FileStep::kTruncate) ? EIO : ::ftruncate(fd, 0) != 0 ? errno : 0;
      if (error != 0) {
        ::close(fd);
        return Status::FromErrno(error, name);
      }
    }
    *out = std::make_unique<PosixFile>(fd, name, &fault_);
    return Status();
  }
  return Status::Busy(name);  // replaced again at every try: someone is busy with it
}

Status PosixFiles::OpenRegularReadOnly(const char* name, int* fd) const {
  // O_NONBLOCK: a FIFO planted under the name must not wait for a writer.
  do *fd = ::open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (*fd < 0 && errno == EINTR);
  if (*fd < 0) return Status::FromErrno(errno, name);
  struct stat st;
  Status status;
  if (::fstat(*fd, &st) != 0)
    status = Status::FromErrno(errno, name);
  else if (!S_ISREG(st.st_mode))
    status = Status::Refused(name, "not a regular file");
  if (!status) ::close(*fd);
  return status;
}

Status PosixFiles::OpenForReading(const char* name, std::unique_ptr<File>* out) {
  out->reset();
  int fd;
  Status status = OpenRegularReadOnly(name, &fd);
  if (status) *out = std::make_unique<PosixFile>(fd, name, &fault_);
  return status;
}

namespace {

int64_t MonotonicMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void SleepMs(int64_t ms) {
  struct timespec pause {
    time_t(ms / 1000), long(ms % 1000) * 1'000'000
  };
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

}  // namespace

// The other program (a tosser) takes a classic fcntl write lock on byte 0. Ours
// is an open-file-description read lock on that byte: the two kinds conflict with
// each other across processes, so the writer waits for us and we for it, while
// ours, unlike a classic one, survives the close of any other descriptor this
// process has of the file. A read lock needs no write permission on the sysop's
// files. fcntl has no wait with a time-out (a blocking one would need a timer
// signal, and signals here belong to the door), so the wait retries with pauses
// that grow from 1 ms to 50 ms: a tosser's hold lasts a toss.
Status PosixFiles::OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) {
  out->reset();
  // A millisecond over: the clock is read in whole milliseconds, and the wait is never short.
  const int64_t deadline = MonotonicMs() + (waitMs > 0 ? waitMs + 1 : 0);
  int64_t pause = 1;
  for (;;) {
    int fd;
    Status status = OpenRegularReadOnly(name, &fd);
    if (!status) return status;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    int r;
    do r = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int error = errno;
      ::close(fd);
      if (error != EAGAIN && error != EACCES) return Status::FromErrno(error, name);
    } else {
      // The holder may have renamed a new file over the name (a pack of the base):
      // this one is then the old one, which nobody writes any more.
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(PathOf(name).c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        *out = std::make_unique<PosixFile>(fd, name, &fault_);
        return Status();
      }
      ::close(fd);
    }
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return Status::Busy(name);
    SleepMs(std::min(pause, left));
    pause = std::min<int64_t>(pause * 2, 50);
  }
}

bool PosixFiles::IsRegularFile(const char* name) {
  struct stat st;
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFiles::IsDirectory(const char* name) {
  struct stat st;
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status PosixFiles::IdentifyFile(const char* name, FileId* id) {
  struct stat st;
  if (::stat(PathOf(name).c_str(), &st) != 0) return Status::FromErrno(errno, name);
  *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return Status();
}

Status PosixFiles::PermissionBits(const char* name, uint32_t* bits) {
  struct stat st;
  if (::stat(PathOf(name).c_str(), &st) != 0) return Status::FromErrno(errno, name);
  *bits = uint32_t(st.st_mode & 07777);
  return Status();
}

Status PosixFiles::ReadSmallFile(const char* name, size_t limit, std::string* bytes) {
  bytes->clear();
  // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
  int fd;
  do fd = ::open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, name);
  PosixFile file(fd, name, nullptr);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromErrno(errno, name);
  if (!S_ISREG(st.st_mode)) return Status::Refused(name, "not a regular file");
  char buffer[4096];
  while (bytes->size() < limit) {
    size_t got = 0;
    Status status = file.ReadAt(bytes->size(), buffer, std::min(sizeof buffer, limit - bytes->size()), &got);
    if (!status) return status;
    if (got == 0) break;
    bytes->append(buffer, got);
  }
  return Status();
}

std::string PosixFiles::FindFileIgnoringCase(const char* directoryName, const char* name) {
  if (name[0] == '\0' || std::strchr(name, '/')) return "";
  const std::string directory = directoryName[0] != '\0' ? PathOf(directoryName) : base_.empty() ? "." : base_;
  const std::vector<std::string>* names = NamesIn(directory);
  if (!names) return "";
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  auto same = [&](const std::string& a) {
    const char* b = name;
    size_t i = 0;
    for (; i < a.size() && *b; ++i, ++b)
      if (upper(a[i]) != upper(*b)) return false;
    return i == a.size() && *b == '\0';
  };
  auto regular = [&](const std::string& entry) {
    struct stat st;
    return ::stat((directory + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (std::find(names->begin(), names->end(), name) != names->end() && regular(name)) return name;
  std::string best;
  for (const std::string& entry : *names)
    if ((best.empty() || entry < best) && same(entry) && regular(entry)) best = entry;
  return best;
}

Status PosixFiles::Rename(const char* from, const char* to) {
  if (Failing(FileStep::kRename)) return Status::FromErrno(EIO, std::string("rename ") + from);
  if (::rename(PathOf(from).c_str(), PathOf(to).c_str()) != 0)
    return Status::FromErrno(errno, std::string("rename ") + from);
  return Status();
}

Status PosixFiles::Remove(const char* name) {
  if (Failing(FileStep::kRemove)) return Status::FromErrno(EIO, name);
  if (::unlink(PathOf(name).c_str()) != 0) return Status::FromErrno(errno, name);
  return Status();
}

Status PosixFiles::SyncDirectory(const char* directory) {
  const char* subject = directory && *directory ? directory : ".";
  if (Failing(FileStep::kSync)) return Status::FromErrno(EIO, subject);
  int fd = ::open(PathOf(subject).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, subject);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error == 0 ? Status() : Status::FromErrno(error, subject);
}

namespace {

// Why an open with O_NOFOLLOW failed: a link at the name says so, not "Too many
// levels of symbolic links".
Status OpenFailure(int error, const std::string& path, const char* name) {
  struct stat link;
  if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    return Status::Refused(name, "a symbolic link");
  return Status::FromErrno(error, name);
}

}  // namespace

Status PosixFiles::AppendToLog(const char* name, std::string_view bytes) {
  if (Failing(FileStep::kWrite)) return Status::FromErrno(EIO, name);
  // O_APPEND makes the move to the end and the write one step, so another node's
  // line can come before or after this one but never inside it. O_NOFOLLOW: a link
  // planted at the name would have the door write, or create, a file elsewhere.
  const std::string path = PathOf(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenFailure(errno, path, name);
  Status status;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    status = Status::FromErrno(errno, name);
  } else if (!S_ISREG(st.st_mode)) {
    status = Status::Refused(name, "not a regular file");
  } else {
    const std::pair<uint64_t, uint64_t> log{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    std::string prefixed;
    if (tornLogs_.count(log)) {
      prefixed = "\r\n";
      prefixed += bytes;
      bytes = prefixed;
    }
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      status = Status::FromErrno(errno, name);
    } else if (size_t(n) == bytes.size()) {
      tornLogs_.erase(log);
    } else {
      // A full disk, almost always; the rest is not sent, as it could land inside
      // another node's line.
      status = Status::FromErrno(ENOSPC, name);
      if (n > 0 && !CutShortAppend(fd, size_t(n))) {
        if (bytes[size_t(n) - 1] == '\n')
          tornLogs_.erase(log);
        else
          tornLogs_.insert(log);
      }
    }
  }
  ::close(fd);
  return status;
}

// Takes the written part of a short append off the log's end again. O_APPEND left
// the offset at the end of our bytes; the cut is made only while the file still
// ends there, since a line another node appended after them would go too. Between
// that look and the cut, a node's append could still come in and be cut whole;
// no line is ever left torn by it.
bool PosixFiles::CutShortAppend(int fd, size_t written) const {
  if (Failing(FileStep::kTruncate)) return false;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end < off_t(written) || ::fstat(fd, &st) != 0 || st.st_size != end) return false;
  int r;
  do r = ::ftruncate(fd, end - off_t(written));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

Status PosixFiles::Replace(const char* name, std::string_view bytes, Put put) {
  const std::string path = PathOf(name);
  const bool create = put != Put::kReplace;
  struct stat st;
  // A name taken in any way, by a link too, is never published over.
  if (put == Put::kCreateOnly && ::lstat(path.c_str(), &st) == 0) return Status::FromErrno(EEXIST, name);
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (!existed) {
    const int error = errno;
    // Only a name that is not there at all; a dangling symbolic link is refused.
    if (!create || error != ENOENT) return Status::FromErrno(error, name);
    if (::lstat(path.c_str(), &st) == 0) return Status::Refused(name, "a symbolic link to nothing");
    mode_t mask = ::umask(0);
    ::umask(mask);
    st.st_mode = S_IFREG | (0666 & ~mask);
  } else if (!S_ISREG(st.st_mode)) {
    return Status::Refused(name, "not a regular file");
  } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // Root may write anything: the mode bits alone say the sysop made it read-only.
    return Status::Refused(name, "read-only");
  } else if (::access(path.c_str(), W_OK) != 0) {
    return Status::FromErrno(errno, name);
  }
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, name);
  // The new file is the old one's: its owner where we may give it (a root run keeps
  // a BBS user's or web server's file theirs) and its permissions, never a set-id bit.
  if (existed && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: the file is then the runner's, as it would be anyway.
  }
  Status status = ::fchmod(fd, st.st_mode & 0777) == 0 ? Status() : Status::FromErrno(errno, name);
  {
    // One fault asked per step of the replacement, however the write is split.
    PosixFile file(fd, name, nullptr);  // closes it
    if (status && Failing(FileStep::kWrite)) status = Status::FromErrno(EIO, name);
    if (status) status = file.WriteExactly(0, bytes.data(), bytes.size());
    if (status && Failing(FileStep::kSync)) status = Status::FromErrno(EIO, name);
    if (status) status = file.Sync();
  }
  if (status && Failing(FileStep::kRename)) status = Status::FromErrno(EIO, name);
  if (status && put == Put::kCreateOnly) {
    // A link fails where the name was taken since the look above; the new file's
    // own name then goes.
    if (::link(temporary.c_str(), path.c_str()) != 0) status = Status::FromErrno(errno, name);
    ::unlink(temporary.c_str());
    if (!status) return status;
  } else if (status && ::rename(temporary.c_str(), path.c_str()) != 0) {
    status = Status::FromErrno(errno, name);
  }
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  // The rename is done; a directory that will not sync loses nothing already there.
  int dirFd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return Status();
}

Status PosixFiles::ReplaceFile(const char* name, std::string_view bytes) { return Replace(name, bytes, Put::kReplace); }
Status PosixFiles::PublishFile(const char* name, std::string_view bytes) {
  return Replace(name, bytes, Put::kCreateOrReplace);
}
Status PosixFiles::PublishNewFile(const char* name, std::string_view bytes) {
  return Replace(name, bytes, Put::kCreateOnly);
}

Status PosixFiles::TouchFile(const char* name) {
  if (Failing(FileStep::kWrite)) return Status::FromErrno(EIO, name);
  // No O_TRUNC: a mark already there stays as it is. O_NOFOLLOW: a link planted
  // at the name would have the door create a file where it points. O_NONBLOCK: a
  // FIFO without a reader fails the open instead of holding it.
  const std::string path = PathOf(name);
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenFailure(errno, path, name);
  struct stat st;
  Status status;
  if (::fstat(fd, &st) != 0)
    status = Status::FromErrno(errno, name);
  else if (!S_ISREG(st.st_mode))
    status = Status::Refused(name, "not a regular file");
  ::close(fd);
  return status;
}

Status PosixFiles::RemoveStaleTemporaries(const char* name) {
  // Younger ones may be a replacement another process is making now.
  constexpr time_t kStaleSeconds = 60;
  const std::string path = PathOf(name);
  const std::string directory = DirectoryOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  // As mkostemp makes them: the name, a dot, six of [A-Za-z0-9].
  auto temporary = [&](std::string_view entry) {
    if (entry.size() != base.size() + 7 || entry.substr(0, base.size()) != base || entry[base.size()] != '.')
      return false;
    return std::all_of(entry.begin() + base.size() + 1, entry.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
  };
  DIR* d = ::opendir(directory.c_str());
  if (!d) return Status::FromErrno(errno, directory);
  std::vector<std::string> found;
  while (struct dirent* e = ::readdir(d))
    if (temporary(e->d_name)) found.emplace_back(e->d_name);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  Status status;
  for (const std::string& entry : found) {
    struct stat st;
    if (::fstatat(::dirfd(d), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_mtim.tv_sec > now.tv_sec - kStaleSeconds)
      continue;
    const std::string subject = directory + "/" + entry;
    if (Failing(FileStep::kRemove)) {
      if (status) status = Status::FromErrno(EIO, subject);
    } else if (::unlinkat(::dirfd(d), entry.c_str(), 0) != 0 && errno != ENOENT && status) {
      status = Status::FromErrno(errno, subject);
    }
  }
  ::closedir(d);
  return status;
}

}  // namespace kit
