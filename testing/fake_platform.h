// The platform for in-process tests: scripted keys, captured output, a clock that
// moves only when told (or by a wait's whole time-out, so waits end at once), an
// environment of its own and a current directory that moves only inside its
// private temporary directory. Its files are the real POSIX files there, with
// injected faults and files made busy on demand. It plays every facet itself, so
// a test calls them on it directly.
//
//   kit::FakePlatform fake;          // installs itself; uninstalls when destroyed
//   kit::ResetKitState();            // a fresh kitControl and kit internals
//   kitControl.initialised = true;   // skip KitInit when the test sets the kit up itself
//   fake.AttachLine(kit::LineKind::kStdio, -1);
//   fake.TypeOnLine("Y\r");
//   try { Dialogue(); } catch (const kit::ExitCalled& e) { ... e.code ... }
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/platform/forwarding.h"
#include "doorkit/posix/platform_posix.h"

namespace kit {

// Thrown by FakePlatform::Exit in place of ending the process.
struct ExitCalled {
  int code;
};
// Thrown when the kit waits for a key the script will never give: the line's
// script is used up, the carrier stays up, and a day of simulated idle time (or a
// wait without time-out) has passed since the last key.
struct ScriptEnded {};

enum class IoKind { kAny, kWrite, kSync, kTruncate, kRename, kRemove };

namespace detail {
// Made before the facet that forwards to it.
struct FakeFilesBase {
  PosixFiles realFiles;
};
}  // namespace detail

class FakePlatform : private detail::FakeFilesBase,
                     public ForwardingFiles,
                     public Clock,
                     public Line,
                     public Console,
                     public Process {
 public:
  FakePlatform();
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Keys, in the order typed across both sources.
  void TypeOnLine(std::string_view keys);
  void TypeOnConsole(std::string_view keys);
  void PauseScript(int ms);       // the next key comes ms later
  void DropCarrierAfterScript();  // the wait after the last scripted key reports kCarrierLost
  void DropCarrier();             // the next wait reports kCarrierLost
  size_t KeysLeft() const;
  void SetConsole(bool present) { hasConsole_ = present; }
  // The attach socket: the name ListenForConsole was given (empty: never called),
  // whether it is to succeed, and a sysop's terminal attaching to it. Before a
  // line is attached it takes the place of a console of the door's own, after
  // that it is refused beside one.
  const std::string& ConsoleSocketName() const { return consoleSocket_; }
  // The name ListenForConsoleIfUnread was given (empty: never called).
  const std::string& UnreadConsoleSocketName() const { return unreadSocket_; }
  void RefuseConsoleSocket() { refuseSocket_ = true; }
  void AttachSysop() { attached_ = true; }
  // A console that is no terminal of the door's own (an attached one): no shell.
  void SetConsoleOwnTerminal(bool own) { ownTerminal_ = own; }
  void SetConsoleSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  // What RunShell ran, in order, and the status it reports.
  const std::vector<std::string>& ShellsRun() const { return shellsRun_; }
  // Where in the console output each RedrawConsole came: the length ConsoleOutput()
  // had then (TakeConsoleOutput starts it afresh).
  const std::vector<size_t>& ConsoleRedraws() const { return redraws_; }
  void SetShellStatus(int status) { shellStatus_ = status; }

  // Output as sent, console bytes still code page 437.
  const std::string& LineOutput() const { return lineOutput_; }
  const std::string& ConsoleOutput() const { return consoleOutput_; }
  std::string TakeLineOutput();
  std::string TakeConsoleOutput();
  int HangUps() const { return hangUps_; }
  // The descriptor AttachLine was given (-1 before it ran).
  int LineFd() const { return lineFd_; }
  // The connects ConnectTo was asked for, in order. Each answers the descriptor
  // set here (1000 by default), or fails with error when one is set.
  struct Connect {
    std::string host, port;
    int timeoutMs;
  };
  const std::vector<Connect>& Connects() const { return connects_; }
  void AnswerConnect(int fd) { connectFd_ = fd; }
  void FailConnect(const char* error) { connectError_ = error; }
  // What AttachSerialLine was given; none before it ran.
  const std::optional<SerialLineSetup>& SerialSetup() const { return serialSetup_; }
  // AttachSerialLine fails with this error (empty: it succeeds).
  void FailSerialLine(const char* error) { serialError_ = error; }
  int ConsoleRestores() const { return restores_; }
  // What Process::WriteOutput and WriteError printed.
  const std::string& ProcessOutput() const { return processOutput_; }
  const std::string& ProcessErrors() const { return processErrors_; }
  std::string TakeProcessErrors() { return std::exchange(processErrors_, {}); }
  const Platform& Facets() const { return facets_; }

  // The environment the door sees: empty at first, whatever the process has, so a
  // test needs no setenv. A null value unsets the variable.
  void SetEnvironmentVariable(const char* name, const char* value);

  // Clock.
  void SetNow(int64_t seconds);  // POSIX time; NowMs is unaffected
  void AdvanceMs(int64_t ms);

  // Files. Relative names are taken in the fake's current directory: Dir() (an
  // absolute path without symbolic links, removed at destruction) until
  // ChangeDirectory moves it to another directory inside Dir(). The process's own
  // working directory never moves.
  const std::string& Dir() const { return dir_; }
  std::string PathOf(const char* name) const;
  // The test's own look at the files, beside the door's locks and faults.
  void PutFile(const char* name, std::string_view bytes) const;  // created or replaced
  std::optional<std::string> GetFile(const char* name) const;    // none when it is missing
  void MakeDirectory(const char* name) const;
  std::set<std::string> FileNames() const;    // in the current directory
  void SetBusy(const char* name, bool busy);  // OpenLocked and OpenWithRecordLock report kBusy
  // Permission bits as chmod sets them (a key file others may read).
  void SetPermissionBits(const char* name, uint32_t bits) const;
  // The nth I/O call (from 1) of the kind fails; sticky: every later one too, as
  // after a crash. n = 0 removes the fault. Counting starts afresh at each call.
  void FailNth(int n, IoKind kind = IoKind::kAny, bool sticky = false);
  bool FaultHit() const { return faultHit_; }
  int IoCount(IoKind kind = IoKind::kAny) const;
  // The process ending as if main returned: runs the end hook, if one is set, once.
  // False when none was set.
  bool EndProcess();

  // Clock.
  int64_t NowSeconds() override;
  int64_t NowMs() override;
  std::tm LocalTime(int64_t seconds) override;  // UTC, so tests do not depend on TZ
  // Line.
  void AttachLine(LineKind kind, int fd) override;
  Status ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) override;
  Status AttachSerialLine(const SerialLineSetup& setup) override;
  LineKind Kind() const override { return line_; }
  // Descriptors are the process's own: tests hand over real socket pairs. Standard
  // input is the fake's: a terminal unless SetStandardInputTerminal(false).
  bool IsSocket(int fd) override;
  bool IsTerminal(int fd) override;
  void SetStandardInputTerminal(bool terminal) { stdinTerminal_ = terminal; }
  // Console.
  bool HasConsole() const override { return hasConsole_; }
  ConsoleKind ConsoleType() const override {
    return !hasConsole_ ? ConsoleKind::kNone : socketConsole_ ? ConsoleKind::kSocket : ConsoleKind::kOwnTerminal;
  }
  bool ListenForConsole(const char* name) override;
  void ListenForConsoleIfUnread(const char* name) override { unreadSocket_ = name; }
  bool TakeConsoleAttached() override { return std::exchange(attached_, false); }
  int WaitForKey(int timeoutMs, KeyOrigin* origin) override;
  void SendToLine(std::string_view bytes) override;
  // A socket line's client says UTF-8 when SetTerminalUtf8(true); the other lines
  // have no telnet to ask.
  bool AskTerminalUtf8(int answerMs, int totalMs) override;
  void SetTerminalUtf8(bool utf8) { terminalUtf8_ = utf8; }
  int TerminalTypeAsks() const { return terminalAsks_; }
  void SendToConsole(std::string_view bytes) override;
  void Flush() override { ++flushes_; }
  void LimitOutputWait(int64_t deadlineMs) override { outputDeadline_ = deadlineMs; }
  // A caller who stops reading: true from RefuseOutput(true) on.
  bool OutputRefused() override { return refused_; }
  void RefuseOutput(bool refused) { refused_ = refused; }
  int64_t OutputDeadline() const { return outputDeadline_; }
  bool CarrierLost() override { return carrierLost_; }
  void HangUp() override;
  void RestoreConsole() override { ++restores_; }
  void SetCallerAtKeyboard(bool atKeyboard) override { callerAtKeyboard_ = atKeyboard; }
  bool CallerAtKeyboard() const { return callerAtKeyboard_; }
  void RestoreLine() override {}
  void ConsoleSize(int* rows, int* columns) override {
    *rows = rows_;
    *columns = columns_;
  }
  bool ConsoleIsOwnTerminal() const override { return hasConsole_ && ownTerminal_; }
  // Records the program and answers shellStatus; -1 without a terminal of our own.
  int RunShell(const char* program) override;
  void RedrawConsole() override;
  // Files: the real ones in the fake's directory (a write fault fails a log's
  // append before anything is written; a replacement counts kWrite, kSync and
  // kRename once each), and a busy name is refused before it is opened.
  Status OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) override;
  // A busy name is held by a writer for longer than any wait: kBusy at once, the
  // clock moved by the wait.
  Status OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) override;
  // Process.
  std::optional<std::string> EnvironmentVariable(const char* name) override;
  // Refuses a directory outside Dir(), as the real one refuses a missing one.
  Status ChangeDirectory(const char* directory) override;
  std::string CurrentDirectory() override { return cwd_; }
  Status WriteOutput(std::string_view text) override;
  Status WriteError(std::string_view text) override;
  [[noreturn]] void Exit(int code) override;
  void SetEndHook(void (*hook)()) override { endHook_ = hook; }

  // Counts an I/O call of the kind, and says whether it is to fail.
  bool InjectFault(IoKind kind);

 private:
  struct Event {
    int key;  // -1: a pause
    KeyOrigin origin;
    int pauseMs;
  };
  std::deque<Event> script_;
  bool dropAfterScript_ = false;
  bool dropNow_ = false;
  bool carrierLost_ = false;
  int64_t idleMs_ = 0;
  bool hasConsole_ = true;
  bool socketConsole_ = false, refuseSocket_ = false, attached_ = false;
  std::string consoleSocket_;
  std::string unreadSocket_;
  bool ownTerminal_ = true;
  int rows_ = 25, columns_ = 80;
  std::vector<std::string> shellsRun_;
  std::vector<size_t> redraws_;
  int shellStatus_ = 0;
  LineKind line_ = LineKind::kNone;
  int lineFd_ = -1;
  bool lineAttached_ = false;
  bool stdinTerminal_ = true;
  std::vector<Connect> connects_;
  int connectFd_ = 1000;
  std::string connectError_;
  std::optional<SerialLineSetup> serialSetup_;
  std::string serialError_;
  std::string lineOutput_, consoleOutput_;
  bool terminalUtf8_ = false;
  int terminalAsks_ = 0;
  int hangUps_ = 0, restores_ = 0, flushes_ = 0;
  int64_t nowMs_ = 1'000'000;
  int64_t epochSeconds_ = 1'700'000'000;
  int64_t epochAtMs_ = 1'000'000;
  std::string dir_, cwd_;
  std::map<std::string, std::string> environment_;
  std::set<std::string> busy_;
  std::string processOutput_, processErrors_;
  int64_t outputDeadline_ = -1;
  bool refused_ = false;
  bool callerAtKeyboard_ = true;
  Platform facets_;
  int faultN_ = 0;
  IoKind faultKind_ = IoKind::kAny;
  bool faultSticky_ = false;
  bool faultHit_ = false;
  int ioCounts_[6] = {};
  void (*endHook_)() = nullptr;
};

// A fresh kitControl and fresh kit internals, as in a new process.
void ResetKitState();

}  // namespace kit
