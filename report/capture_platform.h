// The platform a report runs on: another platform (the POSIX one) for files, the
// clock and directories, and in place of a caller's line a string that collects
// what the kit would send, so the door's own drawing code makes the report's bytes.
// There is never a console, so the terminal the report runs from is not touched,
// and no attach socket is made; the process ends when main returns, with no hook.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

#include "doorkit/platform/platform.h"

namespace report {

class CapturePlatform final : public kit::Platform {
 public:
  explicit CapturePlatform(kit::Platform& base) : base_(base) {}

  // From here on the kit takes the string for a remote caller's line (until then,
  // as during KitInit, the session is local and nothing is collected).
  // The clock stands still while it collects: drawing waits for nothing, and the
  // kit's timers need no fresh reading at every print.
  void StartCapture() {
    captureMs_ = base_.NowMs();
    capturing_ = true;
  }
  std::string TakeCaptured() { return std::exchange(captured_, {}); }

  int64_t NowSeconds() override { return base_.NowSeconds(); }
  int64_t NowMs() override { return capturing_ ? captureMs_ : base_.NowMs(); }
  std::tm LocalTime(int64_t seconds) override { return base_.LocalTime(seconds); }
  void AttachLine(kit::LineKind, int) override {}
  int ConnectTo(const char*, const char*, int, std::string* error) override {
    *error = "no line in a report";
    return -1;
  }
  bool AttachSerialLine(const kit::SerialLineSetup&, std::string* error) override {
    *error = "no line in a report";
    return false;
  }
  kit::LineKind Line() const override { return capturing_ ? kit::LineKind::kStdio : kit::LineKind::kNone; }
  bool HasConsole() const override { return false; }
  kit::ConsoleKind ConsoleType() const override { return kit::ConsoleKind::kNone; }
  bool ListenForConsole(const char*) override { return false; }
  void ListenForConsoleIfUnread(const char*) override {}
  bool TakeConsoleAttached() override { return false; }
  // Nothing types: a wait is only the time passing (a held data file's retries).
  int WaitForKey(int timeoutMs, kit::KeyOrigin* origin) override { return base_.WaitForKey(timeoutMs, origin); }
  void SendToLine(std::string_view bytes) override {
    if (capturing_) captured_.append(bytes);
  }
  bool AskTerminalUtf8(int, int) override { return false; }
  void SendToConsole(std::string_view) override {}
  void Flush() override {}
  bool CarrierLost() override { return false; }
  void HangUp() override {}
  void RestoreConsole() override {}
  void ConsoleSize(int* rows, int* columns) override {
    *rows = 25;
    *columns = 80;
  }
  bool ConsoleIsOwnTerminal() const override { return false; }
  int RunShell(const char*) override { return -1; }

  kit::OpenResult OpenLocked(const char* name, kit::OpenMode mode, std::unique_ptr<kit::File>* out) override {
    return base_.OpenLocked(name, mode, out);
  }
  bool IsRegularFile(const char* name) override { return base_.IsRegularFile(name); }
  bool IsDirectory(const char* name) override { return base_.IsDirectory(name); }
  bool IsSocket(int fd) override { return base_.IsSocket(fd); }
  bool IsTerminal(int fd) override { return base_.IsTerminal(fd); }
  bool ReadSmallFile(const char* name, size_t limit, std::string* bytes) override {
    return base_.ReadSmallFile(name, limit, bytes);
  }
  std::string FindFileIgnoringCase(const char* directory, const char* name) override {
    return base_.FindFileIgnoringCase(directory, name);
  }
  bool Rename(const char* from, const char* to) override { return base_.Rename(from, to); }
  bool Remove(const char* name) override { return base_.Remove(name); }
  bool SyncDirectory(const char* directory) override { return base_.SyncDirectory(directory); }
  // A report keeps no log.
  bool AppendToLog(const char*, std::string_view) override { return false; }
  bool ReplaceFile(const char* name, std::string_view bytes) override { return base_.ReplaceFile(name, bytes); }
  bool PublishFile(const char* name, std::string_view bytes) override { return base_.PublishFile(name, bytes); }
  std::optional<std::string> EnvironmentVariable(const char* name) override { return base_.EnvironmentVariable(name); }
  bool ChangeDirectory(const char* directory) override { return base_.ChangeDirectory(directory); }
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  // The kit ends a report only when it cannot start (a DoorDir it cannot enter):
  // for a report that is a failure, whatever code the door would give a BBS.
  [[noreturn]] void Exit(int code) override {
    base_.Exit(code == 0 ? 1 : code);
    std::abort();  // Exit does not return; the call is virtual, so say so
  }
  // main's return is the report's normal end, not a door ending without the kit.
  void SetEndHook(void (*)()) override {}

 private:
  kit::Platform& base_;
  bool capturing_ = false;
  int64_t captureMs_ = 0;
  std::string captured_;
};

}  // namespace report
