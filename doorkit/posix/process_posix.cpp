// The process on POSIX:
//   - signals: a hang-up or an interrupt ends the door as a lost carrier would,
//     through a flag and a self-pipe that wakes every wait;
//   - terminal modes: every terminal made raw is put back on every way out,
//     signal handlers and atexit included (tcsetattr is async-signal-safe);
//   - the clock, the environment, the working directory;
//   - start-up texts on standard output and standard error, and the exit.
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "doorkit/posix/platform_posix.h"
#include "doorkit/posix/posix_internal.h"

namespace kit {
namespace posix {
namespace {

// Signal state is process-wide: the handlers can reach nothing else.
volatile sig_atomic_t gHangUpSignal = 0;  // SIGHUP, or a first SIGTERM/SIGINT
int gWake[2] = {-1, -1};                  // self-pipe: a signal wakes the one wait

struct SavedTerminal {
  int fd;
  struct termios modes;
  volatile sig_atomic_t active;
  // A serial port is put back at once on the way out: waiting for its output to
  // drain could wait for ever on a modem that holds CTS low.
  int when;
};
SavedTerminal gSaved[3] = {};

void RestoreTerminals() {
  for (SavedTerminal& s : gSaved)
    if (s.active) {
      ::tcsetattr(s.fd, s.when, &s.modes);
      s.active = 0;
    }
}

// A free slot of gSaved for fd, or null when fd has one already or none is left.
SavedTerminal* SaveSlot(int fd, const struct termios& modes, int when) {
  SavedTerminal* slot = nullptr;
  for (SavedTerminal& s : gSaved) {
    if (s.active && s.fd == fd) return nullptr;
    if (!s.active && !slot) slot = &s;
  }
  if (!slot) return nullptr;
  slot->fd = fd;
  slot->modes = modes;
  slot->when = when;
  slot->active = 1;
  return slot;
}

void OnSignal(int signal) {
  int saved = errno;
  if (signal != SIGHUP && gHangUpSignal) {
    // A second interrupt while the door is already on its way out: the door did
    // not get there, so end at once, terminal first.
    RestoreTerminals();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  // The kit ends the door as after a lost carrier, so the caller's data is saved.
  gHangUpSignal = 1;
  if (gWake[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(gWake[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void InstallSignalsOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  if (::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) gWake[0] = gWake[1] = -1;
  // A caller who hangs up mid-write must not kill the door; EPIPE is handled.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write() returns EINTR
  for (int s : {SIGHUP, SIGTERM, SIGINT}) ::sigaction(s, &action, nullptr);
  std::atexit(RestoreTerminals);
}

bool HangUpSignalled() { return gHangUpSignal != 0; }
int WakeFd() { return gWake[0]; }

bool SaveTerminalModes(int fd, const struct termios& modes, int when) { return SaveSlot(fd, modes, when) != nullptr; }

// Suspend stays off on the local console, since a stopped door would hold the
// caller's line.
bool MakeRaw(int fd, bool keepSignals) {
  struct termios modes;
  if (::tcgetattr(fd, &modes) != 0) return false;
  for (SavedTerminal& s : gSaved)
    if (s.active && s.fd == fd) return true;
  SavedTerminal* slot = SaveSlot(fd, modes, TCSAFLUSH);
  if (!slot) return false;
  ::cfmakeraw(&modes);
  if (keepSignals) {
    // Output processing stays as it was on the local screen: the kit's "\n\r"
    // looks the same either way, and a message printed at the end stays tidy.
    modes.c_oflag = slot->modes.c_oflag;
    modes.c_lflag |= ISIG;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSAFLUSH, &modes);
  return true;
}

void RestoreTerminal(int fd, int when) {
  for (SavedTerminal& s : gSaved)
    if (s.active && s.fd == fd) {
      ::tcsetattr(fd, when, &s.modes);
      s.active = 0;
    }
}

bool LocaleIsUtf8() {
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // The kit itself works in bytes; leave the C library as it was.
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace posix

int64_t PosixClock::NowSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

int64_t PosixClock::NowMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::tm PosixClock::LocalTime(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

std::optional<std::string> PosixProcess::EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

Status PosixProcess::ChangeDirectory(const char* directory) {
  if (::chdir(directory) != 0) return Status::FromErrno(errno, directory);
  return Status();
}

std::string PosixProcess::CurrentDirectory() {
  std::string here(256, '\0');
  while (::getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) return "";
    here.resize(here.size() * 2);
  }
  here.resize(std::strlen(here.c_str()));
  return here;
}

namespace {

// Straight to the descriptor, past stdio's buffer: these texts are few, and the
// process may end with _exit right after.
Status WriteText(int fd, std::string_view text, const char* subject) {
  std::fflush(nullptr);
  if (!posix::WriteAll(fd, text.data(), text.size())) return Status::FromErrno(errno ? errno : EIO, subject);
  return Status();
}

}  // namespace

Status PosixProcess::WriteOutput(std::string_view text) { return WriteText(STDOUT_FILENO, text, "standard output"); }
Status PosixProcess::WriteError(std::string_view text) { return WriteText(STDERR_FILENO, text, "standard error"); }

void PosixProcess::Exit(int code) {
  if (terminal_) terminal_->Close();
  std::fflush(nullptr);
  // _exit, not exit: the kit has done its own ending, and nothing registered
  // with atexit may act as if the door had ended without it.
  ::_exit(code);
}

namespace {

void (*gEndHook)() = nullptr;

void RunEndHook() {
  if (void (*hook)() = std::exchange(gEndHook, nullptr)) hook();
}

}  // namespace

void PosixProcess::SetEndHook(void (*hook)()) {
  // Registered at the first call, not at construction: the handler then runs
  // before this platform, made earlier, is destroyed.
  static bool registered = false;
  if (!registered) registered = std::atexit(RunEndHook) == 0;
  gEndHook = hook;
}

}  // namespace kit
