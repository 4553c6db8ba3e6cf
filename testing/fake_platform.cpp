#include "testing/fake_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace kit {
namespace {

constexpr int64_t kIdleLimitMs = 24LL * 60 * 60 * 1000;

}  // namespace

FakePlatform::FakePlatform() : ForwardingFiles(realFiles) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ballotra-fake-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Without symbolic links, so that CurrentDirectory reads as the real one would.
  dir_ = std::filesystem::canonical(pattern).string();
  cwd_ = dir_;
  realFiles.SetBaseDirectory(cwd_);
  realFiles.SetFault([this](FileStep step) {
    static constexpr IoKind kKinds[] = {IoKind::kWrite, IoKind::kSync, IoKind::kTruncate, IoKind::kRename,
                                        IoKind::kRemove};
    return InjectFault(kKinds[int(step)]);
  });
  facets_ = Platform{this, this, this, this, this};
  InstallPlatform(facets_);
}

FakePlatform::~FakePlatform() {
  UninstallPlatform();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void FakePlatform::TypeOnLine(std::string_view keys) {
  for (char c : keys) script_.push_back({static_cast<unsigned char>(c), KeyOrigin::kLine, 0});
}

void FakePlatform::TypeOnConsole(std::string_view keys) {
  for (char c : keys) script_.push_back({static_cast<unsigned char>(c), KeyOrigin::kConsole, 0});
}

void FakePlatform::PauseScript(int ms) { script_.push_back({-1, KeyOrigin::kLine, ms}); }
void FakePlatform::DropCarrierAfterScript() { dropAfterScript_ = true; }
void FakePlatform::DropCarrier() { dropNow_ = true; }

size_t FakePlatform::KeysLeft() const {
  size_t n = 0;
  for (const Event& e : script_) n += e.key >= 0;
  return n;
}

std::string FakePlatform::TakeLineOutput() { return std::exchange(lineOutput_, {}); }
std::string FakePlatform::TakeConsoleOutput() { return std::exchange(consoleOutput_, {}); }

void FakePlatform::SetNow(int64_t seconds) {
  epochSeconds_ = seconds;
  epochAtMs_ = nowMs_;
}

void FakePlatform::AdvanceMs(int64_t ms) { nowMs_ += ms; }

int64_t FakePlatform::NowSeconds() { return epochSeconds_ + (nowMs_ - epochAtMs_) / 1000; }
int64_t FakePlatform::NowMs() { return nowMs_; }

std::tm FakePlatform::LocalTime(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm out{};
  ::gmtime_r(&t, &out);
  return out;
}

void FakePlatform::AttachLine(LineKind kind, int fd) {
  line_ = kind;
  lineFd_ = fd;
  lineAttached_ = true;
}

Status FakePlatform::ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) {
  connects_.push_back({host, port, timeoutMs});
  *fd = connectError_.empty() ? connectFd_ : -1;
  if (connectError_.empty()) return Status();
  return Status::Refused(std::string("connect to ") + host + ":" + port, connectError_);
}

Status FakePlatform::AttachSerialLine(const SerialLineSetup& setup) {
  serialSetup_ = setup;
  if (!serialError_.empty()) return Status::Refused(setup.device, serialError_);
  line_ = LineKind::kSerial;
  lineAttached_ = true;
  return Status();
}

int FakePlatform::WaitForKey(int timeoutMs, KeyOrigin* origin) {
  ++flushes_;
  if (carrierLost_ || dropNow_) {
    carrierLost_ = true;
    return kCarrierLost;
  }
  int64_t left = timeoutMs;
  while (!script_.empty()) {
    Event& e = script_.front();
    if (e.key >= 0) {
      int key = e.key;
      if (origin) *origin = e.origin;
      script_.pop_front();
      idleMs_ = 0;
      return key;
    }
    if (timeoutMs >= 0 && e.pauseMs > left) {
      e.pauseMs -= int(left);
      nowMs_ += left;
      return kNoKey;
    }
    nowMs_ += e.pauseMs;
    left -= e.pauseMs;
    script_.pop_front();
  }
  if (dropAfterScript_) {
    carrierLost_ = true;
    return kCarrierLost;
  }
  if (timeoutMs < 0) throw ScriptEnded{};
  nowMs_ += left;
  idleMs_ += left;
  if (idleMs_ > kIdleLimitMs) throw ScriptEnded{};
  return kNoKey;
}

int FakePlatform::RunShell(const char* program) {
  if (!ConsoleIsOwnTerminal()) return -1;
  shellsRun_.push_back(program);
  return shellStatus_;
}

void FakePlatform::RedrawConsole() {
  if (ConsoleIsOwnTerminal()) redraws_.push_back(consoleOutput_.size());
}

void FakePlatform::SendToLine(std::string_view bytes) { lineOutput_.append(bytes); }

bool FakePlatform::AskTerminalUtf8(int, int) {
  if (line_ != LineKind::kSocket) return false;
  ++terminalAsks_;
  return terminalUtf8_;
}
void FakePlatform::SendToConsole(std::string_view bytes) {
  if (hasConsole_) consoleOutput_.append(bytes);
}

bool FakePlatform::ListenForConsole(const char* name) {
  consoleSocket_ = name;
  // As the real one: a terminal of the door's own that serves (a line is attached)
  // stays; before that it makes way, for the socket or for no console at all.
  if (lineAttached_ && ConsoleType() == ConsoleKind::kOwnTerminal) return false;
  if (refuseSocket_) {
    hasConsole_ = false;
    return false;
  }
  hasConsole_ = socketConsole_ = true;
  return true;
}

void FakePlatform::HangUp() {
  ++hangUps_;
  carrierLost_ = true;
}

std::string FakePlatform::PathOf(const char* name) const {
  if (name[0] == '/') return name;
  return cwd_ + "/" + name;
}

void FakePlatform::SetBusy(const char* name, bool busy) {
  if (busy)
    busy_.insert(PathOf(name));
  else
    busy_.erase(PathOf(name));
}

void FakePlatform::FailNth(int n, IoKind kind, bool sticky) {
  faultN_ = n;
  faultKind_ = kind;
  faultSticky_ = sticky;
  faultHit_ = false;
  for (int& c : ioCounts_) c = 0;
}

int FakePlatform::IoCount(IoKind kind) const { return ioCounts_[int(kind)]; }

bool FakePlatform::InjectFault(IoKind kind) {
  int any = ++ioCounts_[int(IoKind::kAny)];
  int own = ++ioCounts_[int(kind)];
  if (faultN_ <= 0 || (faultKind_ != IoKind::kAny && faultKind_ != kind)) return false;
  int count = faultKind_ == IoKind::kAny ? any : own;
  if (count == faultN_ || (faultSticky_ && count > faultN_)) {
    faultHit_ = true;
    return true;
  }
  return false;
}

Status FakePlatform::OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) {
  out->reset();
  if (busy_.count(PathOf(name))) return Status::Busy(name);
  return ForwardingFiles::OpenLocked(name, mode, out);
}

Status FakePlatform::OpenWithRecordLock(const char* name, int waitMs, std::unique_ptr<File>* out) {
  out->reset();
  if (busy_.count(PathOf(name))) {
    AdvanceMs(waitMs > 0 ? waitMs : 0);
    return Status::Busy(name);
  }
  return ForwardingFiles::OpenWithRecordLock(name, waitMs, out);
}

void FakePlatform::PutFile(const char* name, std::string_view bytes) const {
  std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> FakePlatform::GetFile(const char* name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FakePlatform::SetPermissionBits(const char* name, uint32_t bits) const {
  std::filesystem::permissions(PathOf(name), std::filesystem::perms(bits), std::filesystem::perm_options::replace);
}

void FakePlatform::MakeDirectory(const char* name) const { std::filesystem::create_directories(PathOf(name)); }

std::set<std::string> FakePlatform::FileNames() const {
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(cwd_)) names.insert(entry.path().filename().string());
  return names;
}

// Descriptors are the process's own: tests hand over real socket pairs.
bool FakePlatform::IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool FakePlatform::IsTerminal(int fd) { return fd == 0 ? stdinTerminal_ : fd > 0 && ::isatty(fd); }

bool FakePlatform::EndProcess() {
  void (*hook)() = std::exchange(endHook_, nullptr);
  if (!hook) return false;
  hook();
  return true;
}

void FakePlatform::SetEnvironmentVariable(const char* name, const char* value) {
  if (value)
    environment_[name] = value;
  else
    environment_.erase(name);
}

std::optional<std::string> FakePlatform::EnvironmentVariable(const char* name) {
  auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

Status FakePlatform::ChangeDirectory(const char* directory) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(PathOf(directory), error);
  if (error) return Status::FromErrno(error.value(), directory);
  if (!std::filesystem::is_directory(target, error)) return Status::FromErrno(ENOTDIR, directory);
  if (::access(target.c_str(), X_OK) != 0) return Status::FromErrno(errno, directory);
  const std::filesystem::path root(dir_);
  if (std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first != root.end())
    return Status::Refused(directory, "outside the fake's directory");
  cwd_ = target.string();
  realFiles.SetBaseDirectory(cwd_);
  return Status();
}

Status FakePlatform::WriteOutput(std::string_view text) {
  processOutput_.append(text);
  return Status();
}

Status FakePlatform::WriteError(std::string_view text) {
  processErrors_.append(text);
  return Status();
}

void FakePlatform::Exit(int code) {
  ++flushes_;
  throw ExitCalled{code};
}

void ResetKitState() {
  kitControl = KitControl{};
  KitResetInternals();
}

}  // namespace kit
