// The files facet of the platform: data files with their holds, small reads,
// directories, the log's append, and files put in place in one step. Names are
// relative to the current directory unless absolute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doorkit/platform/status.h"

namespace kit {

// How a data file is opened; mirrors the stream modes "rb", "r+b", "a+b", "wb".
enum class OpenMode { kRead, kReadWrite, kAppend, kCreate };

// An open, exclusively held data file. Destroying it closes the file and drops the
// hold. Reads and writes are positioned. A failure's subject is the file's name.
class File {
 public:
  virtual ~File() = default;
  // Up to length bytes at offset; *got says how many came, fewer only at the end
  // of the file.
  virtual Status ReadAt(uint64_t offset, void* buffer, size_t length, size_t* got) = 0;
  // All length bytes at offset, or a failure (a full disk: ENOSPC), after which
  // part of them may be there.
  virtual Status WriteAt(uint64_t offset, const void* buffer, size_t length) = 0;
  virtual Status Size(int64_t* size) = 0;
  virtual Status Truncate(uint64_t length) = 0;
  virtual Status Sync() = 0;                       // fsync: the content is on disk when it succeeds
  virtual std::string Name() const { return ""; }  // as opened, for messages

  // Exactly length bytes read, or a failure: a file that ends sooner is one too.
  // Length 0 succeeds at once, without touching the file.
  Status ReadExactly(uint64_t offset, void* buffer, size_t length);
  Status WriteExactly(uint64_t offset, const void* buffer, size_t length) {
    return length == 0 ? Status() : WriteAt(offset, buffer, length);
  }
  // The size, or -1 when it cannot be told.
  int64_t SizeOrMinusOne() {
    int64_t size = -1;
    return Size(&size) ? size : -1;
  }
};

// A file as the system knows it: the same under every name it has (hard links,
// symbolic links to it, any spelling a file system that ignores case takes).
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opening is the hold: a second open of a held file fails with kBusy until the
  // holder closes, whether it comes from another process or from this one. A
  // missing file is kMissing (kCreate and kAppend make it).
  virtual Status OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) = 0;
  // A regular file that another program keeps (a tosser's message base), opened
  // read-only and without the door's hold, so that the program's own tools are not
  // kept out. Refused unless it is a regular file; a missing file is kMissing. Its
  // WriteAt, Truncate and Sync fail.
  virtual Status OpenForReading(const char* name, std::unique_ptr<File>* out) = 0;
  // OpenForReading with a shared record lock on the file's first byte, the lock a
  // writer of such files takes on that byte (the JAM library's): a writer's lock
  // there is waited for up to waitMs, then the open is kBusy; while the File is
  // open, such a writer waits. Other readers share it. A file renamed over the
  // name while we waited is opened afresh. The lock is the open file's own, so no
  // other open or close of the file in this process drops it.
  virtual Status OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) = 0;
  virtual bool IsRegularFile(const char* name) = 0;
  virtual bool IsDirectory(const char* name) = 0;
  // Which file name is, symbolic links followed; kMissing when there is none.
  virtual Status IdentifyFile(const char* name, FileId* id) = 0;
  // The permission bits of name (mode & 07777), symbolic links followed; kMissing
  // when there is none. For a secret that others must not read (a key file).
  virtual Status PermissionBits(const char* name, uint32_t* bits) = 0;
  // The whole of a small regular file (a drop file, the configuration, a display
  // file), read without a hold so that every node can show the same file at once.
  // At most limit bytes: a longer file is cut there. Opened without blocking and
  // refused unless it is a regular file, so a FIFO or a device planted under the
  // name can neither hang the door nor feed it endlessly. *bytes is replaced
  // either way.
  virtual Status ReadSmallFile(const char* name, size_t limit, std::string* bytes) = 0;
  // A regular file in directory ("" is the current directory) whose name equals
  // name, ignoring the case of a to z: its name alone, as it is spelt there; empty
  // when none (also for a name with a '/'). The exact spelling wins; among other
  // spellings the smallest name in byte order does, never the directory's order,
  // which changes as files come and go. DOS names had no case; the sysop's files
  // on Linux may have any.
  virtual std::string FindFileIgnoringCase(const char* directory, const char* name) = 0;
  virtual Status Rename(const char* from, const char* to) = 0;
  virtual Status Remove(const char* name) = 0;
  virtual Status SyncDirectory(const char* directory) = 0;
  // The log: opens name for appending (created when missing, never truncated),
  // writes bytes with one write() and closes again. Nodes that share the file
  // append whole lines that never interleave inside each other, so bytes holds
  // whole lines. Fails when it does not open, is a symbolic link (never followed)
  // or no regular file (a FIFO planted under the name cannot block the door) or
  // the write falls short; the rest of a short write is not sent, since it could
  // land inside another node's line, and the part that went in is cut off again
  // while the log still ends with it (a line goes in whole or not at all). Where
  // it cannot be cut (another node appended since), the next append from here
  // starts on a line of its own.
  virtual Status AppendToLog(const char* name, std::string_view bytes) = 0;
  // Puts bytes in place of the regular file name in one step, for a file that a
  // program outside reads (a drop file the BBS takes back): a new file beside it
  // with its permission bits is written, synced and renamed over it, then the
  // directory is synced, so the name holds the old content or the new, never a
  // part. Fails, with name untouched and nothing left beside it, when name is
  // gone, is no regular file, is read-only (no write permission bit at all, or not
  // writable by this process) or a step fails.
  virtual Status ReplaceFile(const char* name, std::string_view bytes) = 0;
  // ReplaceFile for a file the door makes for others to read (a report): a
  // missing name is created the same way, through a new file beside it renamed
  // into place, with the permission bits 0666 less the umask.
  virtual Status PublishFile(const char* name, std::string_view bytes) = 0;
  // A mark for a program outside (a BBS's hangup.now): a missing name is created
  // as an empty regular file (0666 less the umask), a regular file there is left
  // as it is. Fails, creating nothing, when the name is a symbolic link (never
  // followed, dangling or not) or anything but a regular file (a FIFO cannot block
  // the door), or the directory refuses.
  virtual Status TouchFile(const char* name) = 0;
  // Removes what a ReplaceFile or PublishFile of name that was killed midway left
  // beside it: regular files called name, a dot and six letters or digits (the new
  // file's pattern), owned by this process's user and unchanged for a minute, so
  // that a replacement still running elsewhere keeps its own. Links are never
  // followed. Fails when the directory cannot be read or a removal fails.
  virtual Status RemoveStaleTemporaries(const char* name) = 0;
};

}  // namespace kit
