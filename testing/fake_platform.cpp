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

#include "doorkit/kit.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/posix/platform_posix.h"

namespace kit {
namespace {

constexpr int64_t kIdleLimitMs = 24LL * 60 * 60 * 1000;

// The real file underneath, with faults injected in front of it.
class FakeFile : public File {
 public:
  FakeFile(FakePlatform* owner, std::string path, int fd)
      : owner_(owner), path_(std::move(path)), file_(MakePosixFile(fd)) {}
  ~FakeFile() override {
    file_.reset();
    owner_->Release(path_);
  }
  long ReadAt(uint64_t offset, void* buffer, size_t length) override { return file_->ReadAt(offset, buffer, length); }
  long WriteAt(uint64_t offset, const void* buffer, size_t length) override {
    if (owner_->InjectFault(IoKind::kWrite)) return -1;
    return file_->WriteAt(offset, buffer, length);
  }
  int64_t Size() override { return file_->Size(); }
  bool Truncate(uint64_t length) override {
    if (owner_->InjectFault(IoKind::kTruncate)) return false;
    return file_->Truncate(length);
  }
  bool Sync() override {
    if (owner_->InjectFault(IoKind::kSync)) return false;
    return file_->Sync();
  }

 private:
  FakePlatform* owner_;
  std::string path_;
  std::unique_ptr<File> file_;
};

}  // namespace

FakePlatform::FakePlatform() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ballotra-fake-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Without symbolic links, so that CurrentDirectory reads as the real one would.
  dir_ = std::filesystem::canonical(pattern).string();
  cwd_ = dir_;
  InstallPlatform(this);
}

FakePlatform::~FakePlatform() {
  InstallPlatform(nullptr);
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
}

int FakePlatform::ConnectTo(const char* host, const char* port, int timeoutMs, std::string* error) {
  connects_.push_back({host, port, timeoutMs});
  if (connectError_.empty()) return connectFd_;
  *error = connectError_;
  return -1;
}

bool FakePlatform::AttachSerialLine(const SerialLineSetup& setup, std::string* error) {
  serialSetup_ = setup;
  if (!serialError_.empty()) {
    *error = serialError_;
    return false;
  }
  line_ = LineKind::kSerial;
  return true;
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
  if (refuseSocket_ || ConsoleType() == ConsoleKind::kOwnTerminal) return false;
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

OpenResult FakePlatform::OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) {
  out->reset();
  std::string path = PathOf(name);
  if (busy_.count(path) || held_.count(path)) return OpenResult::kBusy;
  int flags = O_CLOEXEC;
  // clang-format off
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kAppend: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT; break;
  }
  // clang-format on
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return errno == ENOENT ? OpenResult::kMissing : OpenResult::kError;
  if (mode == OpenMode::kCreate && (InjectFault(IoKind::kTruncate) || ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return OpenResult::kError;
  }
  held_.insert(path);
  *out = std::make_unique<FakeFile>(this, path, fd);
  return OpenResult::kOk;
}

void FakePlatform::PutFile(const char* name, std::string_view bytes) const {
  std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> FakePlatform::GetFile(const char* name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FakePlatform::MakeDirectory(const char* name) const { std::filesystem::create_directories(PathOf(name)); }

std::set<std::string> FakePlatform::FileNames() const {
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(cwd_)) names.insert(entry.path().filename().string());
  return names;
}

bool FakePlatform::ReadSmallFile(const char* name, size_t limit, std::string* bytes) {
  return ReadRegularFile(PathOf(name), limit, bytes);
}

bool FakePlatform::IsRegularFile(const char* name) {
  struct stat st;
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FakePlatform::IsDirectory(const char* name) {
  struct stat st;
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Descriptors are the process's own: tests hand over real socket pairs.
bool FakePlatform::IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool FakePlatform::IsTerminal(int fd) { return fd >= 0 && ::isatty(fd); }

std::string FakePlatform::FindFileIgnoringCase(const char* directory, const char* name) {
  return FindInDirectoryIgnoringCase(directory[0] != '\0' ? PathOf(directory) : cwd_, name);
}

bool FakePlatform::Rename(const char* from, const char* to) {
  if (InjectFault(IoKind::kRename)) return false;
  return ::rename(PathOf(from).c_str(), PathOf(to).c_str()) == 0;
}

bool FakePlatform::Remove(const char* name) {
  if (InjectFault(IoKind::kRemove)) return false;
  return ::unlink(PathOf(name).c_str()) == 0;
}

bool FakePlatform::SyncDirectory(const char* directory) {
  if (InjectFault(IoKind::kSync)) return false;
  int fd = ::open(PathOf(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool FakePlatform::AppendToLog(const char* name, std::string_view bytes) {
  if (InjectFault(IoKind::kWrite)) return false;
  int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ::close(fd);
  return ok;
}

bool FakePlatform::EndProcess() {
  void (*hook)() = std::exchange(endHook_, nullptr);
  if (!hook) return false;
  hook();
  return true;
}

namespace {

// The fake's injected faults at the steps of a replacement.
bool ReplaceFault(FakePlatform& fake, ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kWrite:
      return fake.InjectFault(IoKind::kWrite);
    case ReplaceStep::kSync:
      return fake.InjectFault(IoKind::kSync);
    case ReplaceStep::kRename:
      return fake.InjectFault(IoKind::kRename);
  }
  return false;
}

}  // namespace

bool FakePlatform::ReplaceFile(const char* name, std::string_view bytes) {
  return ReplaceRegularFile(PathOf(name), bytes, [this](ReplaceStep step) { return ReplaceFault(*this, step); });
}

bool FakePlatform::PublishFile(const char* name, std::string_view bytes) {
  return ReplaceRegularFile(
      PathOf(name), bytes, [this](ReplaceStep step) { return ReplaceFault(*this, step); }, true);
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

bool FakePlatform::ChangeDirectory(const char* directory) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(PathOf(directory), error);
  if (error || !std::filesystem::is_directory(target, error) || ::access(target.c_str(), X_OK) != 0) return false;
  const std::filesystem::path root(dir_);
  if (std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first != root.end()) return false;
  cwd_ = target.string();
  return true;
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
