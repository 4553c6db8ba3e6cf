// qstconv: brings a question file of an older release to the current format by
// clearing the forced-question flag in every whole record, in place. It takes no
// arguments but --help and --version and works on BALLOTRA.QST in the current
// directory.
//
// Exit status: 0 when every record was rewritten, 1 when the file did not open (or
// a door holds it), or a record could not be read back or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "records/records.h"

namespace {

constexpr char kFileName[] = "BALLOTRA.QST";

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// The door's hold on a data file is an open-file-description write lock over the
// whole file; one try at the same lock tells whether a door has the file open.
// No O_CREAT: a missing file must stay missing.
int OpenHeld() {
  int fd;
  do fd = ::open(kFileName, O_RDWR | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  struct stat held, named;
  // A file renamed over the name between the open and the lock (a door packing)
  // is someone else's business just now: count it as locked.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 || ::fstat(fd, &held) != 0 || ::stat(kFileName, &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// 610 bytes, fewer at the end of the file, or -1 on an error.
long ReadRecord(int fd, off_t offset, uint8_t* record) {
  size_t done = 0;
  while (done < kQuestionRecordSize) {
    ssize_t n = ::pread(fd, record + done, kQuestionRecordSize - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return long(done);
}

bool WriteRecord(int fd, off_t offset, const uint8_t* record) {
  size_t done = 0;
  while (done < kQuestionRecordSize) {
    ssize_t n = ::pwrite(fd, record + done, kQuestionRecordSize - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

constexpr char kUsage[] =
    "Usage: qstconv\n"
    "Run in the door's directory while no door runs: upgrades BALLOTRA.QST of a 2.x\n"
    "release before 2.8 in place by clearing the forced-question flag of every record.\n"
    "Exit status: 0 done, 1 the file is missing, held by a door, or not rewritten.\n"
    "  --help          this text\n"
    "  --version       the version\n";

const char* HelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return "qstconv (ballotra) " BALLOTRA_VERSION "\n";
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the file is opened, so asking never converts anything.
  if (const char* text = HelpOrVersion(argc, argv)) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  Print("\n\rBaLlOtRa Conversion program from v2.x to v2.8 question file\nWorking ...");
  int fd = OpenHeld();
  if (fd < 0) {
    Print("\n\nERROR! BALLOTRA.QST file not found or is locked!\n");
    return 1;
  }
  // A trailing partial record is neither read nor changed.
  bool ok = true;
  uint8_t record[kQuestionRecordSize];
  for (off_t offset = 0;; offset += off_t(kQuestionRecordSize)) {
    long got = ReadRecord(fd, offset, record);
    if (got < 0) ok = false;
    if (got != long(kQuestionRecordSize)) break;
    if (!(record[kFlagsOffset] & kForcedQuestion)) continue;  // already clear: nothing to write
    record[kFlagsOffset] &= uint8_t(~kForcedQuestion);
    if (!WriteRecord(fd, offset, record)) {
      ok = false;
      break;
    }
  }
  // Claiming success for data that never reached the disk would be worse than
  // saying nothing, so a failed write or sync is reported.
  if (::fsync(fd) != 0) ok = false;
  ::close(fd);
  if (!ok) {
    Print("\n\nERROR! BALLOTRA.QST could not be rewritten completely!\n");
    return 1;
  }
  Print("\n\nDone!\n");
  return 0;
}
