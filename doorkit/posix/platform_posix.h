// The POSIX platform. CurrentPlatform() holds one on the door's standard input and
// output; tests and benchmarks build their own on other descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/platform/platform.h"

namespace kit {

// A File over an open descriptor, which it owns: positioned reads and writes that
// go on after short counts and EINTR.
std::unique_ptr<File> MakePosixFile(int fd);

// ReadSmallFile and the search of FindFileIgnoringCase on a real path; the fake's
// files use them too, so both platforms keep one rule.
bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes);
std::string FindInDirectoryIgnoringCase(const std::string& directory, const char* name);
// ReplaceFile on a real path, shared the same way. fault, when set, is asked before
// each step and fails it by answering true (the fake's injected faults).
enum class ReplaceStep { kWrite, kSync, kRename };
// create: a missing path is made as PublishFile makes it, instead of refused.
bool ReplaceRegularFile(const std::string& path, std::string_view bytes,
                        const std::function<bool(ReplaceStep)>& fault = {}, bool create = false);

class CallerLine;
class Console;
class AttachSocket;

struct ConsoleSetup {
  int in = 0;     // -1: no local keyboard
  int out = 1;    // -1: no local screen
  int utf8 = -1;  // translate the screen to UTF-8: 1 yes, 0 no, -1 as the locale says
};

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(ConsoleSetup console = {});
  ~PosixPlatform() override;

  int64_t NowSeconds() override;
  int64_t NowMs() override;
  std::tm LocalTime(int64_t seconds) override;
  void AttachLine(LineKind kind, int fd) override;
  int ConnectTo(const char* host, const char* port, int timeoutMs, std::string* error) override;
  bool AttachSerialLine(const SerialLineSetup& setup, std::string* error) override;
  LineKind Line() const override { return kind_; }
  bool HasConsole() const override;
  ConsoleKind ConsoleType() const override;
  bool ListenForConsole(const char* name) override;
  void ListenForConsoleIfUnread(const char* name) override;
  bool TakeConsoleAttached() override;
  int WaitForKey(int timeoutMs, KeyOrigin* origin) override;
  void SendToLine(std::string_view bytes) override;
  bool AskTerminalUtf8(int answerMs, int totalMs) override;
  void SendToConsole(std::string_view bytes) override;
  void Flush() override;
  bool CarrierLost() override;
  void HangUp() override;
  void RestoreConsole() override;
  void ConsoleSize(int* rows, int* columns) override;
  bool ConsoleIsOwnTerminal() const override;
  int RunShell(const char* program) override;
  OpenResult OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) override;
  bool IsRegularFile(const char* name) override;
  bool IsDirectory(const char* name) override;
  bool IsSocket(int fd) override;
  bool IsTerminal(int fd) override;
  bool ReadSmallFile(const char* name, size_t limit, std::string* bytes) override;
  std::string FindFileIgnoringCase(const char* directory, const char* name) override;
  bool Rename(const char* from, const char* to) override;
  bool Remove(const char* name) override;
  bool SyncDirectory(const char* directory) override;
  bool AppendToLog(const char* name, std::string_view bytes) override;
  bool ReplaceFile(const char* name, std::string_view bytes) override;
  bool PublishFile(const char* name, std::string_view bytes) override;
  std::optional<std::string> EnvironmentVariable(const char* name) override;
  bool ChangeDirectory(const char* directory) override;
  std::string CurrentDirectory() override;
  [[noreturn]] void Exit(int code) override;
  void SetEndHook(void (*hook)()) override;

  // write() calls and bytes that went to the line, for the benchmarks.
  uint64_t LineWriteCalls() const { return lineWrites_; }
  uint64_t LineBytesWritten() const { return lineBytes_; }

 private:
  bool FlushLine();
  void FlushConsole();
  void GiveUpConsole();

  LineKind kind_ = LineKind::kNone;
  ConsoleSetup setup_;
  std::unique_ptr<CallerLine> line_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<AttachSocket> attach_;  // the console of a headless door
  std::string lineOut_;
  std::string unreadSocket_;  // where the console goes should its terminal not read
  std::string lineKeys_, consoleKeys_;
  bool lineLost_ = false;
  uint64_t lineWrites_ = 0, lineBytes_ = 0;
};

}  // namespace kit
