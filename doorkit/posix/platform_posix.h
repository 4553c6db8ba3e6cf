// The POSIX platform. CurrentPlatform() holds one on the door's standard input and
// output; tests and benchmarks build their own on other descriptors, and the fake
// platform runs its files on PosixFiles.
//
// The POSIX side in files, each opening with a map of itself:
//   process_posix.cpp  signals and terminal modes, clock, environment, working
//                      directory, start-up texts, exit
//   line_posix.cpp     the caller's line: standard streams, sockets, serial ports,
//                      the connect-back line
//   console_posix.cpp  the sysop's console: the own terminal, the attach socket,
//                      and the one mirror both use
//   wait_posix.cpp     the Poller, the terminal that serves the line and the
//                      console with the one wait, the shell
//   files_posix.cpp    data files and their holds, small reads, the log,
//                      replacing and publishing
//   attach_posix.cpp   `ballotra attach`, the sysop's end of the attach socket
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "doorkit/platform/platform.h"

namespace kit {

// ---- files ----

// The steps of file I/O at which a test can make the files fail.
enum class FileStep { kWrite, kSync, kTruncate, kRename, kRemove };
// Asked before each such step; true fails it (EIO) as if the disk had.
using FileFault = std::function<bool(FileStep)>;

class PosixFiles final : public Files {
 public:
  PosixFiles() = default;
  // Relative names are taken from directory instead of the process's working
  // directory (the fake's files, which move only inside its own directory).
  void SetBaseDirectory(std::string directory) { base_ = std::move(directory); }
  void SetFault(FileFault fault) { fault_ = std::move(fault); }

  Status OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) override;
  Status OpenForReading(const char* name, std::unique_ptr<File>* out) override;
  Status OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) override;
  bool IsRegularFile(const char* name) override;
  bool IsDirectory(const char* name) override;
  Status IdentifyFile(const char* name, FileId* id) override;
  Status PermissionBits(const char* name, uint32_t* bits) override;
  Status ReadSmallFile(const char* name, size_t limit, std::string* bytes) override;
  std::string FindFileIgnoringCase(const char* directory, const char* name) override;
  Status Rename(const char* from, const char* to) override;
  Status Remove(const char* name) override;
  Status SyncDirectory(const char* directory) override;
  Status AppendToLog(const char* name, std::string_view bytes) override;
  Status ReplaceFile(const char* name, std::string_view bytes) override;
  Status PublishFile(const char* name, std::string_view bytes) override;
  Status TouchFile(const char* name) override;
  Status RemoveStaleTemporaries(const char* name) override;

 private:
  std::string PathOf(const char* name) const;
  bool Failing(FileStep step) const { return fault_ && fault_(step); }
  Status Replace(const char* name, std::string_view bytes, bool create);
  Status OpenRegularReadOnly(const char* name, int* fd) const;
  bool CutShortAppend(int fd, size_t written) const;

  std::string base_;  // empty: the process's working directory
  FileFault fault_;
  // Logs (device, inode) whose last append from here was left torn: the next one
  // starts on a line of its own.
  std::set<std::pair<uint64_t, uint64_t>> tornLogs_;
};

// A File over an open descriptor, which it owns; name is its failures' subject.
std::unique_ptr<File> MakePosixFile(int fd, std::string name);

// ---- clock and process ----

class PosixClock final : public Clock {
 public:
  int64_t NowSeconds() override;
  int64_t NowMs() override;
  std::tm LocalTime(int64_t seconds) override;
};

class PosixTerminal;

class PosixProcess final : public Process {
 public:
  // terminal: what Exit flushes and puts back before the process ends (none: a
  // program without a line or a console, which only prints).
  explicit PosixProcess(PosixTerminal* terminal) : terminal_(terminal) {}
  std::optional<std::string> EnvironmentVariable(const char* name) override;
  Status ChangeDirectory(const char* directory) override;
  std::string CurrentDirectory() override;
  Status WriteOutput(std::string_view text) override;
  Status WriteError(std::string_view text) override;
  [[noreturn]] void Exit(int code) override;
  void SetEndHook(void (*hook)()) override;

 private:
  PosixTerminal* terminal_;
};

// ---- the line and the console ----

struct ConsoleSetup {
  int in = 0;     // -1: no local keyboard
  int out = 1;    // -1: no local screen
  int utf8 = -1;  // translate the screen to UTF-8: 1 yes, 0 no, -1 as the locale says
};

namespace posix {
class CallerLine;
class LocalConsole;
class AttachSocket;
}  // namespace posix

// The caller's line and the sysop's console together, since the one wait serves
// both. Nothing of the terminal is touched (modes, signals) before the first line
// or console operation, so a program that only prints its usage leaves it alone.
class PosixTerminal final : public Line, public Console {
 public:
  explicit PosixTerminal(ConsoleSetup console = {});
  ~PosixTerminal() override;

  // Line.
  void AttachLine(LineKind kind, int fd) override;
  Status ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) override;
  Status AttachSerialLine(const SerialLineSetup& setup) override;
  LineKind Kind() const override { return kind_; }
  bool IsSocket(int fd) override;
  bool IsTerminal(int fd) override;
  int WaitForKey(int timeoutMs, KeyOrigin* origin) override;
  void SendToLine(std::string_view bytes) override;
  void Flush() override;
  void LimitOutputWait(int64_t deadlineMs) override { writeDeadline_ = deadlineMs; }
  bool OutputRefused() override;
  bool AskTerminalUtf8(int answerMs, int totalMs) override;
  bool CarrierLost() override;
  void HangUp() override;
  void RestoreLine() override;

  // Console.
  bool HasConsole() const override;
  ConsoleKind ConsoleType() const override;
  void SendToConsole(std::string_view bytes) override;
  bool ListenForConsole(const char* name) override;
  void ListenForConsoleIfUnread(const char* name) override;
  bool TakeConsoleAttached() override;
  void ConsoleSize(int* rows, int* columns) override;
  bool ConsoleIsOwnTerminal() const override;
  int RunShell(const char* program) override;
  void RedrawConsole() override;
  void SetCallerAtKeyboard(bool atKeyboard) override { callerAtKeyboard_ = atKeyboard; }
  void RestoreConsole() override;

  // At the process's end: output flushed, every mode back, the attach socket gone.
  void Close();

  // write() calls and bytes that went to the line, for the benchmarks.
  uint64_t LineWriteCalls() const { return lineWrites_; }
  uint64_t LineBytesWritten() const { return lineBytes_; }

 private:
  void Begin();
  bool FlushLine();
  bool WriteLineNow();
  void FlushConsole();
  void GiveUpConsole();
  bool TakeKey(int* key, KeyOrigin* origin);

  bool begun_ = false;
  LineKind kind_ = LineKind::kNone;
  ConsoleSetup setup_;
  std::unique_ptr<posix::CallerLine> line_;
  std::unique_ptr<posix::LocalConsole> console_;
  std::unique_ptr<posix::AttachSocket> attach_;  // the console of a headless door
  std::string lineOut_;
  std::string unreadSocket_;  // where the console goes should its terminal not read
  std::string lineKeys_, consoleKeys_;
  bool lineLost_ = false;
  bool callerAtKeyboard_ = true;
  int64_t writeDeadline_ = -1;     // LimitOutputWait's
  int64_t lineWaitingSince_ = -1;  // bytes wait for the line, taken none since then; -1: none wait
  uint64_t lineWrites_ = 0, lineBytes_ = 0;
};

// ---- the attach command ----

// Joins the terminal on standard input and output to node's console, served on
// the socket name in directory ("": the current one), until the sysop detaches
// with Ctrl-] or the session ends; the terminal is in raw mode meanwhile and
// restored after. Ends the process: status 0, or 1 with a message on standard
// error when no console was attached.
[[noreturn]] void RunAttachClient(int node, const std::string& name, const char* directory);

// ---- the whole platform ----

class PosixPlatform {
 public:
  explicit PosixPlatform(ConsoleSetup console = {});
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  const Platform& Facets() const { return facets_; }
  PosixClock& clock() { return clock_; }
  PosixFiles& files() { return files_; }
  PosixTerminal& terminal() { return terminal_; }  // the line and the console
  PosixProcess& process() { return process_; }

 private:
  PosixClock clock_;
  PosixFiles files_;
  PosixTerminal terminal_;
  PosixProcess process_{&terminal_};
  Platform facets_;
};

}  // namespace kit
