// Facets that pass every call on to another platform's: a double derives from
// one and overrides only what it changes.
//
//   class StillClock : public kit::ForwardingClock {
//     using ForwardingClock::ForwardingClock;
//     int64_t NowMs() override { return 0; }
//   };
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/platform/platform.h"

namespace kit {

class ForwardingClock : public Clock {
 public:
  explicit ForwardingClock(Clock& base) : base_(base) {}
  int64_t NowSeconds() override { return base_.NowSeconds(); }
  int64_t NowMs() override { return base_.NowMs(); }
  std::tm LocalTime(int64_t seconds) override { return base_.LocalTime(seconds); }

 private:
  Clock& base_;
};

class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files& base) : base_(base) {}
  Status OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) override {
    return base_.OpenLocked(name, mode, out);
  }
  Status OpenForReading(const char* name, std::unique_ptr<File>* out) override {
    return base_.OpenForReading(name, out);
  }
  Status OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) override {
    return base_.OpenWithRecordLock(name, waitMs, out);
  }
  bool IsRegularFile(const char* name) override { return base_.IsRegularFile(name); }
  bool IsDirectory(const char* name) override { return base_.IsDirectory(name); }
  Status IdentifyFile(const char* name, FileId* id) override { return base_.IdentifyFile(name, id); }
  Status PermissionBits(const char* name, uint32_t* bits) override { return base_.PermissionBits(name, bits); }
  Status ReadSmallFile(const char* name, size_t limit, std::string* bytes) override {
    return base_.ReadSmallFile(name, limit, bytes);
  }
  std::string FindFileIgnoringCase(const char* directory, const char* name) override {
    return base_.FindFileIgnoringCase(directory, name);
  }
  Status Rename(const char* from, const char* to) override { return base_.Rename(from, to); }
  Status Remove(const char* name) override { return base_.Remove(name); }
  Status SyncDirectory(const char* directory) override { return base_.SyncDirectory(directory); }
  Status AppendToLog(const char* name, std::string_view bytes) override { return base_.AppendToLog(name, bytes); }
  Status ReplaceFile(const char* name, std::string_view bytes) override { return base_.ReplaceFile(name, bytes); }
  Status PublishFile(const char* name, std::string_view bytes) override { return base_.PublishFile(name, bytes); }
  Status PublishNewFile(const char* name, std::string_view bytes) override { return base_.PublishNewFile(name, bytes); }
  Status TouchFile(const char* name) override { return base_.TouchFile(name); }
  Status RemoveStaleTemporaries(const char* name) override { return base_.RemoveStaleTemporaries(name); }

 private:
  Files& base_;
};

class ForwardingLine : public Line {
 public:
  explicit ForwardingLine(Line& base) : base_(base) {}
  void AttachLine(LineKind kind, int fd) override { base_.AttachLine(kind, fd); }
  Status ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) override {
    return base_.ConnectTo(host, port, timeoutMs, fd);
  }
  Status AttachSerialLine(const SerialLineSetup& setup) override { return base_.AttachSerialLine(setup); }
  LineKind Kind() const override { return base_.Kind(); }
  bool IsSocket(int fd) override { return base_.IsSocket(fd); }
  bool IsTerminal(int fd) override { return base_.IsTerminal(fd); }
  int WaitForKey(int timeoutMs, KeyOrigin* origin) override { return base_.WaitForKey(timeoutMs, origin); }
  void SendToLine(std::string_view bytes) override { base_.SendToLine(bytes); }
  void Flush() override { base_.Flush(); }
  void LimitOutputWait(int64_t deadlineMs) override { base_.LimitOutputWait(deadlineMs); }
  bool OutputRefused() override { return base_.OutputRefused(); }
  bool AskTerminalUtf8(int answerMs, int totalMs) override { return base_.AskTerminalUtf8(answerMs, totalMs); }
  bool CarrierLost() override { return base_.CarrierLost(); }
  void HangUp() override { base_.HangUp(); }
  void RestoreLine() override { base_.RestoreLine(); }

 private:
  Line& base_;
};

class ForwardingConsole : public Console {
 public:
  explicit ForwardingConsole(Console& base) : base_(base) {}
  bool HasConsole() const override { return base_.HasConsole(); }
  ConsoleKind ConsoleType() const override { return base_.ConsoleType(); }
  void SendToConsole(std::string_view bytes) override { base_.SendToConsole(bytes); }
  bool ListenForConsole(const char* name) override { return base_.ListenForConsole(name); }
  void ListenForConsoleIfUnread(const char* name) override { base_.ListenForConsoleIfUnread(name); }
  bool TakeConsoleAttached() override { return base_.TakeConsoleAttached(); }
  void ConsoleSize(int* rows, int* columns) override { base_.ConsoleSize(rows, columns); }
  bool ConsoleIsOwnTerminal() const override { return base_.ConsoleIsOwnTerminal(); }
  int RunShell(const char* program) override { return base_.RunShell(program); }
  void RedrawConsole() override { base_.RedrawConsole(); }
  void SetCallerAtKeyboard(bool atKeyboard) override { base_.SetCallerAtKeyboard(atKeyboard); }
  void RestoreConsole() override { base_.RestoreConsole(); }

 private:
  Console& base_;
};

class ForwardingProcess : public Process {
 public:
  explicit ForwardingProcess(Process& base) : base_(base) {}
  std::optional<std::string> EnvironmentVariable(const char* name) override { return base_.EnvironmentVariable(name); }
  Status ChangeDirectory(const char* directory) override { return base_.ChangeDirectory(directory); }
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  Status WriteOutput(std::string_view text) override { return base_.WriteOutput(text); }
  Status WriteError(std::string_view text) override { return base_.WriteError(text); }
  [[noreturn]] void Exit(int code) override { ExitThrough(base_, code); }
  void SetEndHook(void (*hook)()) override { base_.SetEndHook(hook); }

 private:
  Process& base_;
};

// A console that shows nothing and is never there: for a program that draws the
// door's screens without a sysop watching (a report).
class NoConsole : public Console {
 public:
  bool HasConsole() const override { return false; }
  ConsoleKind ConsoleType() const override { return ConsoleKind::kNone; }
  void SendToConsole(std::string_view) override {}
  bool ListenForConsole(const char*) override { return false; }
  void ListenForConsoleIfUnread(const char*) override {}
  bool TakeConsoleAttached() override { return false; }
  void ConsoleSize(int* rows, int* columns) override {
    *rows = 25;
    *columns = 80;
  }
  bool ConsoleIsOwnTerminal() const override { return false; }
  int RunShell(const char*) override { return -1; }
  void RedrawConsole() override {}
  void SetCallerAtKeyboard(bool) override {}
  void RestoreConsole() override {}
};

// The line of a program beside the door that has no caller (a report,
// ballotra-net): nothing is attached, connected or sent, and nobody hangs up. The
// rest (waits, the terminal tests) goes to base. `program` names it in the refusals.
class NoCallerLine : public ForwardingLine {
 public:
  NoCallerLine(Line& base, const char* program)
      : ForwardingLine(base), refusal_(std::string("no line in ") + program) {}
  void AttachLine(LineKind, int) override {}
  Status ConnectTo(const char*, const char*, int, int* fd) override {
    *fd = -1;
    return Status::Refused("connect", refusal_);
  }
  Status AttachSerialLine(const SerialLineSetup& setup) override { return Status::Refused(setup.device, refusal_); }
  LineKind Kind() const override { return LineKind::kNone; }
  void SendToLine(std::string_view) override {}
  void Flush() override {}
  void LimitOutputWait(int64_t) override {}
  bool OutputRefused() override { return false; }
  bool AskTerminalUtf8(int, int) override { return false; }
  bool CarrierLost() override { return false; }
  void HangUp() override {}
  void RestoreLine() override {}

 private:
  std::string refusal_;
};

// The process of a program beside the door: the kit's own texts go to standard
// error, keeping standard output for the program's; the kit ends it only when it
// cannot start (a DoorDir it cannot enter), which is a failure whatever code the
// door would give a BBS; and main's return is its normal end, not a door ending
// without the kit.
class BesideTheDoorProcess : public ForwardingProcess {
 public:
  explicit BesideTheDoorProcess(Process& base) : ForwardingProcess(base), base_(base) {}
  Status WriteOutput(std::string_view text) override { return base_.WriteError(text); }
  [[noreturn]] void Exit(int code) override { ExitThrough(base_, code == 0 ? 1 : code); }
  void SetEndHook(void (*)()) override {}

 private:
  Process& base_;
};

}  // namespace kit
