// The real platform. The caller's line is one of a few CallerLine kinds so that no
// kit operation knows whether it talks to pipes, a pty or a socket; the local
// console is separate and exists only where it is not the caller's line.
#include "doorkit/posix/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "doorkit/posix/console_socket.h"
#include "doorkit/terminal/cp437.h"
#include "doorkit/terminal/screen_model.h"
#include "doorkit/terminal/telnet.h"

namespace kit {
namespace {

constexpr size_t kOutputBuffer = 4096;

// Signal state is process-wide: the handlers can reach nothing else.
volatile sig_atomic_t gHangUpSignal = 0;  // SIGHUP, or a first SIGTERM/SIGINT
int gWake[2] = {-1, -1};                  // self-pipe: a signal wakes the one wait

// Terminals in raw mode, with the modes to put back on every way out, signal
// handlers included (tcsetattr is async-signal-safe).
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

// Puts a terminal into raw mode, remembering the modes for RestoreTerminals.
// keepSignals (the local console) leaves Ctrl-C working on the local console (it ends the door
// cleanly); suspend stays off, since a stopped door would hold the caller's line.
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

void RestoreTerminal(int fd, int when = TCSAFLUSH) {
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

// Writes everything, waiting on a descriptor that is non-blocking. False when the
// other side is gone (EPIPE, ECONNRESET, EIO...) or a hang-up signal came.
bool WriteAll(int fd, const char* data, size_t length, uint64_t* calls) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (calls) ++*calls;
    if (n > 0) {
      data += n;
      length -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (gHangUpSignal) return false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd fds[2] = {{fd, POLLOUT, 0}, {gWake[0], POLLIN, 0}};
      ::poll(fds, gWake[0] >= 0 ? 2 : 1, -1);
      if (gHangUpSignal) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Writes what fd takes now without waiting, and erases that from *pending. The
// descriptor's file status is shared with whoever else holds it (the BBS, a shell
// on the same terminal), so it is non-blocking only for these writes. False when
// the other side is gone; *written says how much went.
bool WriteWhatFits(int fd, std::string* pending, size_t* written) {
  *written = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const bool toggle = (flags & O_NONBLOCK) == 0;
  if (toggle && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < pending->size()) {
    ssize_t n = ::write(fd, pending->data() + done, pending->size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ok = n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    break;
  }
  if (toggle) ::fcntl(fd, F_SETFL, flags);
  pending->erase(0, done);
  *written = done;
  return ok;
}

bool Writable(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

// Reads what is there. 0: end of file or the other side gone; -1: nothing yet.
ssize_t ReadSome(int fd, char* buffer, size_t size, bool socket) {
  for (;;) {
    ssize_t n = socket ? ::recv(fd, buffer, size, 0) : ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    return 0;  // EIO from a pty whose master closed, ECONNRESET...
  }
}

}  // namespace

// The caller's side of the session: no line, the standard streams, a telnet
// socket or a serial port.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  virtual int InputFd() const = 0;   // polled for keys; -1: none
  virtual int OutputFd() const = 0;  // -1: none
  // Reads what arrived: keys to keys, replies the protocol owes to raw (sent
  // as they are). False once the line is gone.
  virtual bool Receive(std::string* keys, std::string* raw) = 0;
  // The caller's bytes as they go on the wire.
  virtual void Encode(std::string_view bytes, std::string* out) { out->append(bytes); }
  virtual void HangUp() {}
  virtual void Restore() {}
  // The line says its carrier is gone (a serial port's DCD), before any read does.
  virtual bool CarrierDown() { return false; }
  // The telnet layer of a line that speaks telnet; none on the others.
  virtual TelnetFilter* Telnet() { return nullptr; }
};

namespace {

class NoLine : public CallerLine {
 public:
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  bool Receive(std::string*, std::string*) override { return true; }
};

// A telnet server before the door often passes Enter on as CR LF or CR NUL, and a
// terminal program may send CR LF; the second byte is dropped so one Enter stays
// one key. lfIsEnter also turns a lone LF into the CR that Enter is everywhere else.
class EnterFolding {
 public:
  explicit EnterFolding(bool lfIsEnter = false) : lfIsEnter_(lfIsEnter) {}
  void Add(const char* bytes, size_t n, std::string* keys) {
    for (size_t i = 0; i < n; ++i) {
      char c = bytes[i];
      if (afterCr_ && (c == '\n' || c == 0)) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      keys->push_back(c == '\n' && lfIsEnter_ ? '\r' : c);
    }
  }

 private:
  bool lfIsEnter_;
  bool afterCr_ = false;
};

// Pipes or a pty the BBS made.
class StdioLine : public CallerLine {
 public:
  StdioLine(int in, int out) : in_(in), out_(out) {
    // The caller's terminal must get our bytes unchanged and its Ctrl-C must not
    // signal the door.
    if (::isatty(in_)) MakeRaw(in_, false);
  }
  ~StdioLine() override { Restore(); }
  int InputFd() const override { return in_; }
  int OutputFd() const override { return out_; }
  bool Receive(std::string* keys, std::string*) override {
    char buffer[512];
    ssize_t n = ReadSome(in_, buffer, sizeof buffer, false);
    if (n == 0) return false;
    if (n > 0) enter_.Add(buffer, size_t(n), keys);
    return true;
  }
  void Restore() override { RestoreTerminal(in_); }

 private:
  int in_, out_;
  EnterFolding enter_;
};

// A socket: telnet, or the caller's bytes as they are when the BBS's side did the
// telnet already (its IAC WILL ECHO would reach the caller as stray characters).
class SocketLine : public CallerLine {
 public:
  SocketLine(int fd, bool telnet) : fd_(fd), telnet_(telnet), enter_(true) {}
  int InputFd() const override { return fd_; }
  int OutputFd() const override { return fd_; }
  bool Receive(std::string* keys, std::string* raw) override {
    char buffer[512];
    ssize_t n = ReadSome(fd_, buffer, sizeof buffer, true);
    if (n == 0) return false;
    if (n > 0) {
      if (telnet_)
        filter_.Input(std::string_view(buffer, size_t(n)), keys, raw);
      else
        enter_.Add(buffer, size_t(n), keys);
    }
    return true;
  }
  void Encode(std::string_view bytes, std::string* out) override {
    if (telnet_)
      TelnetFilter::EscapeOutput(bytes, out);
    else
      out->append(bytes);
  }
  // No telnet, no terminal type to ask on a raw socket.
  TelnetFilter* Telnet() override { return telnet_ ? &filter_ : nullptr; }
  void HangUp() override {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool telnet_;
  TelnetFilter filter_;
  EnterFolding enter_;
};

// The speeds termios has a name for; a modem's own rates (14400, 28800, 33600)
// are not among them.
bool SerialSpeed(uint32_t rate, speed_t* speed) {
  static constexpr struct {
    uint32_t rate;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& s : kSpeeds)
    if (s.rate == rate) {
      *speed = s.speed;
      return true;
    }
  return false;
}

bool SameDevice(int a, int b) {
  struct stat sa, sb;
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// How long DTR stays low for a hang-up: long enough for any modem to notice.
constexpr int kDtrDropMs = 1000;

// A modem or a null-modem cable. DCD is the carrier: with CLOCAL off the driver
// hangs the port up when DCD falls, which wakes the wait and ends the reads, and
// TIOCMGET tells the state where the port has modem lines (a pty has none; its
// hang-up is the other side closing). DTR is dropped for a hang-up.
class SerialLine : public CallerLine {
 public:
  // fd: an open terminal; owned when the door opened it itself.
  SerialLine(int fd, bool owned) : fd_(fd), owned_(owned) {
    flags_ = ::fcntl(fd_, F_GETFL);
    // The wait polls; an inherited descriptor shares this flag with the BBS, so
    // Restore puts it back.
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    int bits;
    modemLines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
  }
  ~SerialLine() override {
    Restore();
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  // Raw 8-bit modes, hardware flow control, the carrier watched; rate 0 keeps the
  // port's speed, as does a rate no port runs at.
  bool Configure(uint32_t rate) {
    struct termios modes;
    if (::tcgetattr(fd_, &modes) != 0) return false;
    // The port goes back as found but for HUPCL: the caller must stay on the line
    // when the door closes the port on its way back to the BBS.
    struct termios found = modes;
    found.c_cflag &= ~tcflag_t(HUPCL);
    if (!SaveSlot(fd_, found, TCSANOW)) return false;
    ::cfmakeraw(&modes);
    modes.c_iflag &= ~tcflag_t(IXOFF | IXANY);
    modes.c_cflag |= CREAD | CRTSCTS;
    modes.c_cflag &= ~tcflag_t(CLOCAL | HUPCL);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    speed_t speed;
    if (rate != 0 && SerialSpeed(rate, &speed)) {
      ::cfsetispeed(&modes, speed);
      ::cfsetospeed(&modes, speed);
    }
    if (::tcsetattr(fd_, TCSANOW, &modes) != 0) {
      RestoreTerminal(fd_, TCSANOW);
      return false;
    }
    return true;
  }

  int InputFd() const override { return fd_; }
  int OutputFd() const override { return fd_; }
  bool Receive(std::string* keys, std::string*) override {
    char buffer[512];
    ssize_t n = ReadSome(fd_, buffer, sizeof buffer, false);
    if (n == 0) return false;
    if (n > 0) enter_.Add(buffer, size_t(n), keys);
    return true;
  }
  bool CarrierDown() override {
    int bits;
    return fd_ >= 0 && modemLines_ && ::ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CD) == 0;
  }
  void HangUp() override {
    if (fd_ < 0) return;
    // The last screen goes out before the modem drops the call. A lost line ends
    // the drain at once, a signal too.
    ::tcdrain(fd_);
    int dtr = TIOCM_DTR;
    if (modemLines_ && ::ioctl(fd_, TIOCMBIC, &dtr) == 0) {
      // One wait, cut short by a signal; then DTR is up again so the modem can
      // take the BBS's next call.
      struct pollfd wake = {gWake[0], POLLIN, 0};
      ::poll(&wake, gWake[0] >= 0 ? 1 : 0, kDtrDropMs);
      ::ioctl(fd_, TIOCMBIS, &dtr);
    }
    Restore();
    // Closed even when inherited: a pty pair has no DTR, and its other side
    // sees the hang-up only once no one here holds the port.
    ::close(fd_);
    fd_ = -1;
  }
  void Restore() override {
    if (fd_ < 0) return;
    // Output drains at the speed it was sent with before the old speed is back.
    RestoreTerminal(fd_, TCSADRAIN);
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }

 private:
  int fd_;
  bool owned_;
  int flags_ = -1;
  bool modemLines_ = false;
  EnterFolding enter_;
};

}  // namespace

// A console beside a caller's line that cannot keep up loses its backlog past
// this bound and is drawn the screen afresh instead, as the attach socket does.
constexpr size_t kConsoleBacklog = 64 * 1024;
// A console that takes nothing for this long while bytes wait is read by nobody.
constexpr int64_t kConsoleUnreadMs = 2000;
constexpr char kCancel = '\030';  // ends an escape sequence the dropped backlog cut open

enum class ConsoleFlush { kDone, kWaiting, kFailed, kUnread };

// The local screen and keyboard: the terminal (or pipes) on the door's own
// standard input and output, whenever that is not the caller's line. For a local
// session the console is the caller and its writes wait; beside a caller's line
// (Mirror) they never do, and a screen model stands in for what was dropped.
class Console {
 public:
  Console(const ConsoleSetup& setup) : in_(setup.in), out_(setup.out), outTerminal_(out_ >= 0 && ::isatty(out_)) {
    utf8_ = setup.utf8 < 0 ? LocaleIsUtf8() : setup.utf8 == 1;
    if (in_ >= 0 && ::isatty(in_)) MakeRaw(in_, true);
  }
  ~Console() { Restore(); }
  int InputFd() const { return keyboardGone_ ? -1 : in_; }
  int OutputFd() const { return out_; }
  // False once the keyboard is gone for good (end of file on a pipe).
  bool Receive(std::string* keys) {
    char buffer[256];
    ssize_t n = ReadSome(in_, buffer, sizeof buffer, false);
    if (n == 0) {
      keyboardGone_ = true;
      return false;
    }
    if (n > 0) {
      if (utf8_)
        decoder_.Feed(std::string_view(buffer, size_t(n)), keys);
      else
        keys->append(buffer, size_t(n));
    }
    return true;
  }
  // From now on the console mirrors a remote caller's screen.
  void Mirror() { mirroring_ = true; }
  // Console bytes, code page 437, for the terminal.
  void Send(std::string_view bytes) {
    if (!mirroring_) {
      Encode(bytes, &pending_);
      return;
    }
    model_.Feed(bytes);
    if (redraw_) return;
    Encode(bytes, &pending_);
    if (pending_.size() > kConsoleBacklog) {
      pending_.clear();
      redraw_ = true;
    }
  }
  size_t Pending() const { return pending_.size(); }
  // Bytes wait for a mirroring terminal that took less than all at its last write.
  bool Behind() const { return waitingSince_ >= 0; }
  bool WantsWrite() const { return mirroring_ && (!pending_.empty() || redraw_); }
  // When a mirroring console that is behind is to be given up, unless it takes bytes.
  int64_t UnreadAt() const { return waitingSince_ + kConsoleUnreadMs; }
  ConsoleFlush Flush(int64_t nowMs) {
    if (pending_.empty() && !redraw_) return ConsoleFlush::kDone;
    if (out_ < 0) {
      pending_.clear();
      return ConsoleFlush::kDone;
    }
    if (!mirroring_) {
      bool ok = WriteAll(out_, pending_.data(), pending_.size(), nullptr);
      pending_.clear();
      return ok ? ConsoleFlush::kDone : ConsoleFlush::kFailed;
    }
    // The screen is drawn afresh only once the terminal takes bytes again, so it
    // is the screen of that moment.
    if (redraw_ && pending_.empty() && Writable(out_)) {
      pending_.push_back(kCancel);
      Encode(model_.Render(), &pending_);
      redraw_ = false;
      redrawn_ = true;
    }
    size_t written = 0;
    if (!pending_.empty() && !WriteWhatFits(out_, &pending_, &written)) return ConsoleFlush::kFailed;
    if (pending_.empty() && !redraw_) {
      waitingSince_ = -1;
      return ConsoleFlush::kDone;
    }
    if (written > 0 || waitingSince_ < 0) waitingSince_ = nowMs;
    return nowMs >= UnreadAt() ? ConsoleFlush::kUnread : ConsoleFlush::kWaiting;
  }
  // The screen as it is now, for a console that takes over (mirroring only).
  std::string Screen() const { return mirroring_ ? model_.Render() : std::string(); }
  bool TakeRedrawn() { return std::exchange(redrawn_, false); }
  void Encode(std::string_view bytes, std::string* out) {
    for (char c : bytes) {
      if (c == '\f' && outTerminal_) {
        out->append("\033[2J\033[H");  // a terminal does not clear on a form feed
      } else if (utf8_) {
        Cp437ToUtf8(std::string_view(&c, 1), out);
      } else {
        out->push_back(c);
      }
    }
  }
  void Restore() {
    if (in_ >= 0) RestoreTerminal(in_);
  }
  // Modes back without waiting for output nobody reads to drain.
  void Abandon() {
    if (in_ >= 0) RestoreTerminal(in_, TCSANOW);
  }
  void Raw() {
    if (in_ >= 0 && ::isatty(in_)) MakeRaw(in_, true);
  }
  bool OwnTerminal() const { return in_ >= 0 && !keyboardGone_ && ::isatty(in_) && outTerminal_; }
  void Size(int* rows, int* columns) const {
    struct winsize size {};
    if (outTerminal_ && ::ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 && size.ws_col > 1) {
      *rows = size.ws_row;
      *columns = size.ws_col;
    }
  }
  int InFd() const { return in_; }

 private:
  int in_, out_;
  bool outTerminal_;
  bool utf8_ = false;
  bool keyboardGone_ = false;
  Utf8ToCp437 decoder_;
  std::string pending_;  // encoded for the terminal, not yet written
  bool mirroring_ = false;
  ScreenModel model_;          // mirroring: the screen, for a redraw
  bool redraw_ = false;        // the backlog went; a redraw replaces it
  bool redrawn_ = false;       // a redraw went out since TakeRedrawn
  int64_t waitingSince_ = -1;  // bytes wait since then; -1: none
};

PosixPlatform::PosixPlatform(ConsoleSetup console) : setup_(console), line_(std::make_unique<NoLine>()) {
  InstallSignalsOnce();
  if (console.in >= 0 || console.out >= 0) console_ = std::make_unique<Console>(console);
}

PosixPlatform::~PosixPlatform() {
  Flush();
  RestoreConsole();
  attach_.reset();
}

int64_t PosixPlatform::NowSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

int64_t PosixPlatform::NowMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::tm PosixPlatform::LocalTime(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

void PosixPlatform::AttachLine(LineKind kind, int fd) {
  Flush();
  kind_ = kind;
  lineLost_ = false;
  switch (kind) {
    case LineKind::kNone:
      line_ = std::make_unique<NoLine>();
      break;
    case LineKind::kStdio:
      // Standard input and output are the caller's now: no local console. Its
      // terminal modes go back first so the line saves the original ones.
      console_.reset();
      line_ = fd >= 0 ? std::make_unique<StdioLine>(fd, fd) : std::make_unique<StdioLine>(0, 1);
      break;
    case LineKind::kSocket:
      if (console_ && !(setup_.out >= 0 && ::isatty(setup_.out))) console_.reset();
      line_ = std::make_unique<SocketLine>(fd, true);
      lineOut_ += TelnetFilter::Greeting();
      break;
    case LineKind::kRawSocket:
      if (console_ && !(setup_.out >= 0 && ::isatty(setup_.out))) console_.reset();
      line_ = std::make_unique<SocketLine>(fd, false);
      break;
    case LineKind::kSerial:
      // A serial line needs its settings: AttachSerialLine.
      kind_ = LineKind::kNone;
      line_ = std::make_unique<NoLine>();
      break;
  }
  if (console_ && kind_ != LineKind::kNone) console_->Mirror();
}

bool PosixPlatform::AttachSerialLine(const SerialLineSetup& setup, std::string* error) {
  Flush();
  int fd = setup.fd;
  bool owned = false;
  if (fd < 0) {
    // O_NONBLOCK: without a carrier yet, a modem port's open would wait for one.
    // O_NOCTTY: the port must not become the door's controlling terminal, whose
    // hang-up would signal the door instead of ending the line's reads.
    do fd = ::open(setup.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *error = std::strerror(errno);
      return false;
    }
    owned = true;
  }
  if (!::isatty(fd)) {
    if (owned) ::close(fd);
    *error = "not a serial port";
    return false;
  }
  // A console on the port itself would send the caller his screen twice; its
  // modes go back first so the line saves the port's own.
  if (console_ && (SameDevice(setup_.out, fd) || SameDevice(setup_.in, fd))) console_.reset();
  auto line = std::make_unique<SerialLine>(fd, owned);
  if (!line->Configure(setup.rate)) {
    *error = std::strerror(errno);
    return false;
  }
  if (console_ && !(setup_.out >= 0 && ::isatty(setup_.out))) console_.reset();
  line_ = std::move(line);
  kind_ = LineKind::kSerial;
  lineLost_ = false;
  if (console_) console_->Mirror();
  return true;
}

namespace {

// Waits for a non-blocking connect to finish: 0, or -1 with errno (ETIMEDOUT once
// the deadline passed, EINTR for a hang-up signal).
int FinishConnect(int fd, int leftMs) {
  struct pollfd fds[2] = {{fd, POLLOUT, 0}, {gWake[0], POLLIN, 0}};
  int ready;
  do ready = ::poll(fds, gWake[0] >= 0 ? 2 : 1, leftMs);
  while (ready < 0 && errno == EINTR && !gHangUpSignal);
  if (gHangUpSignal) {
    errno = EINTR;
    return -1;
  }
  if (ready < 0) return -1;
  if (ready == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  int failure = 0;
  socklen_t length = sizeof failure;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return -1;
  errno = failure;
  return failure == 0 ? 0 : -1;
}

}  // namespace

int PosixPlatform::ConnectTo(const char* host, const char* port, int timeoutMs, std::string* error) {
  const int64_t deadline = NowMs() + timeoutMs;
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it hides 127.0.0.1 on a machine whose only address is the
  // loopback, where a BBS host and its doors may well run.
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  // Name look-up has the resolver's own time-outs; only the connects are bounded here.
  int status = ::getaddrinfo(host, port, &hints, &found);
  if (status != 0) {
    *error = status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
    return -1;
  }
  int fd = -1;
  *error = "no address";
  for (struct addrinfo* a = found; a != nullptr && fd < 0 && !gHangUpSignal; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      *error = std::strerror(errno);
      continue;
    }
    int done = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (done != 0 && (errno == EINPROGRESS || errno == EINTR)) {
      int64_t left = deadline - NowMs();
      if (left > 0) {
        done = FinishConnect(s, int(left));
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (done != 0) {
      int failure = errno;
      ::close(s);
      *error = gHangUpSignal ? "hang-up signal" : std::strerror(failure);
      // The time is shared by all addresses: once it is gone, so is the chance.
      if (failure == ETIMEDOUT) break;
      continue;
    }
    fd = s;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  // Echoes and prompts are small writes that must not wait for the last one's ACK.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool PosixPlatform::HasConsole() const {
  return (console_ != nullptr && console_->OutputFd() >= 0) || attach_ != nullptr;
}

ConsoleKind PosixPlatform::ConsoleType() const {
  if (console_ != nullptr && console_->OutputFd() >= 0) return ConsoleKind::kOwnTerminal;
  return attach_ ? ConsoleKind::kSocket : ConsoleKind::kNone;
}

bool PosixPlatform::ListenForConsole(const char* name) {
  if (ConsoleType() == ConsoleKind::kOwnTerminal) return false;
  attach_.reset();
  // A keyboard without a screen is no console: the sysop's keys come from the socket.
  console_.reset();
  attach_ = AttachSocket::Listen(name);
  return attach_ != nullptr;
}

void PosixPlatform::ListenForConsoleIfUnread(const char* name) { unreadSocket_ = name; }

bool PosixPlatform::TakeConsoleAttached() {
  if (console_) return console_->TakeRedrawn();
  return attach_ && attach_->TakeAttached();
}

int PosixPlatform::WaitForKey(int timeoutMs, KeyOrigin* origin) {
  Flush();
  int64_t deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : 0;
  for (;;) {
    if (!lineKeys_.empty()) {
      int key = uint8_t(lineKeys_[0]);
      lineKeys_.erase(0, 1);
      if (origin) *origin = KeyOrigin::kLine;
      return key;
    }
    if (!consoleKeys_.empty()) {
      int key = uint8_t(consoleKeys_[0]);
      consoleKeys_.erase(0, 1);
      if (origin) *origin = KeyOrigin::kConsole;
      return key;
    }
    if (CarrierLost()) return kCarrierLost;

    struct pollfd fds[6];
    int count = 0;
    int lineAt = -1, consoleAt = -1, screenAt = -1, listenAt = -1, peerAt = -1;
    if (gWake[0] >= 0) fds[count++] = {gWake[0], POLLIN, 0};
    if (line_->InputFd() >= 0) {
      lineAt = count;
      fds[count++] = {line_->InputFd(), POLLIN, 0};
    }
    if (console_ && console_->InputFd() >= 0) {
      consoleAt = count;
      fds[count++] = {console_->InputFd(), POLLIN, 0};
    }
    // A console beside the line that is behind takes the rest as it drains, or is
    // given up when it does not within its time.
    const bool consoleBehind = console_ && console_->WantsWrite();
    if (consoleBehind) {
      screenAt = count;
      fds[count++] = {console_->OutputFd(), POLLOUT, 0};
    }
    if (attach_) {
      listenAt = count;
      fds[count++] = {attach_->ListenFd(), POLLIN, 0};
      if (attach_->PeerFd() >= 0) {
        peerAt = count;
        fds[count++] = {attach_->PeerFd(), short(POLLIN | (attach_->WantsWrite() ? POLLOUT : 0)), 0};
      }
    }
    // A program made with no console at all (a report) has no keyboard to lose:
    // its bounded waits (a held data file's retries) are only time passing.
    const bool headless = setup_.in < 0 && setup_.out < 0 && !console_ && !attach_;
    if (kind_ == LineKind::kNone && consoleAt < 0 && !(headless && timeoutMs >= 0)) {
      // A local session whose keyboard is gone (or never was): no key can ever
      // come, so the session is over as if a caller had hung up.
      lineLost_ = true;
      return kCarrierLost;
    }
    int wait = -1;
    const int64_t now = NowMs();
    if (timeoutMs >= 0) {
      int64_t left = deadline - now;
      wait = left > 0 ? int(left) : 0;
    }
    bool consoleTimer = false;
    if (consoleBehind && console_->Behind()) {
      int64_t left = std::max<int64_t>(console_->UnreadAt() - now, 0);
      if (wait < 0 || left < wait) {
        wait = int(left);
        consoleTimer = true;
      }
    }
    int ready = ::poll(fds, nfds_t(count), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kNoKey;
    }
    if (ready == 0 && consoleTimer) {
      FlushConsole();
      continue;
    }
    if (ready == 0) return kNoKey;
    if (gWake[0] >= 0 && fds[0].revents) {
      char drain[64];
      while (::read(gWake[0], drain, sizeof drain) > 0) {}
    }
    if (lineAt >= 0 && fds[lineAt].revents) {
      if (!line_->Receive(&lineKeys_, &lineOut_)) lineLost_ = true;
      if (!lineOut_.empty()) FlushLine();  // negotiation replies
    }
    if (consoleAt >= 0 && console_ && fds[consoleAt].revents) console_->Receive(&consoleKeys_);
    if (screenAt >= 0 && console_ && fds[screenAt].revents) FlushConsole();
    // The sysop's terminal comes and goes; neither disturbs the caller's wait.
    if (peerAt >= 0 && (fds[peerAt].revents & POLLOUT)) attach_->Flush();
    if (peerAt >= 0 && (fds[peerAt].revents & ~POLLOUT)) attach_->Receive(&consoleKeys_);
    if (listenAt >= 0 && fds[listenAt].revents) attach_->Accept();
    if (timeoutMs >= 0 && NowMs() >= deadline && lineKeys_.empty() && consoleKeys_.empty() && !CarrierLost())
      return kNoKey;
  }
}

void PosixPlatform::SendToLine(std::string_view bytes) {
  if (lineLost_ || line_->OutputFd() < 0) return;
  line_->Encode(bytes, &lineOut_);
  if (lineOut_.size() >= kOutputBuffer) FlushLine();
}

bool PosixPlatform::AskTerminalUtf8(int answerMs, int totalMs) {
  TelnetFilter* telnet = line_->Telnet();
  if (telnet == nullptr || lineLost_) return false;
  lineOut_ += telnet->AskTerminalType();
  if (!FlushLine()) return false;
  // Only the line is read here: the console's keys stay where they are for the
  // wait, and a signal ends this one as a lost line ends it.
  const int64_t start = NowMs();
  while (!telnet->TerminalTypeSettled() && !CarrierLost()) {
    int64_t left = start + (telnet->TerminalTypeAgreed() ? totalMs : answerMs) - NowMs();
    if (left <= 0) break;
    struct pollfd fds[2] = {{line_->InputFd(), POLLIN, 0}, {gWake[0], POLLIN, 0}};
    int ready = ::poll(fds, gWake[0] >= 0 ? 2 : 1, int(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && fds[0].revents) {
      if (!line_->Receive(&lineKeys_, &lineOut_)) lineLost_ = true;
      if (!lineOut_.empty()) FlushLine();  // the next request for a name
    }
  }
  return telnet->TerminalSaysUtf8();
}

void PosixPlatform::SendToConsole(std::string_view bytes) {
  if (attach_) {
    attach_->Send(bytes);
    if (attach_->Pending() >= kOutputBuffer) attach_->Flush();
    return;
  }
  if (!HasConsole()) return;
  console_->Send(bytes);
  // A console that is behind is tried again at the wait (or the next Flush), not
  // at every few bytes.
  if (console_->Pending() >= kOutputBuffer && !console_->Behind()) FlushConsole();
}

bool PosixPlatform::FlushLine() {
  if (lineOut_.empty()) return true;
  if (!lineLost_ && line_->OutputFd() >= 0 &&
      !WriteAll(line_->OutputFd(), lineOut_.data(), lineOut_.size(), &lineWrites_))
    lineLost_ = true;
  if (!lineLost_) lineBytes_ += lineOut_.size();
  lineOut_.clear();
  return !lineLost_;
}

void PosixPlatform::FlushConsole() {
  if (attach_) attach_->Flush();
  if (!console_) return;
  switch (console_->Flush(NowMs())) {
    case ConsoleFlush::kDone:
    case ConsoleFlush::kWaiting:
      break;
    case ConsoleFlush::kFailed:
    case ConsoleFlush::kUnread:
      GiveUpConsole();
      break;
  }
}

void PosixPlatform::GiveUpConsole() {
  // Nobody reads the local screen any more; the session goes on without it, and a
  // sysop may still attach to it where a headless door's console is.
  std::string screen = console_->Screen();
  console_->Abandon();
  console_.reset();
  if (kind_ == LineKind::kNone || unreadSocket_.empty()) return;
  attach_ = AttachSocket::Listen(unreadSocket_.c_str());
  if (attach_) attach_->Send(screen);
}

void PosixPlatform::Flush() {
  FlushLine();
  FlushConsole();
}

bool PosixPlatform::CarrierLost() {
  if (!lineLost_ && line_->CarrierDown()) lineLost_ = true;
  return lineLost_ || gHangUpSignal;
}

void PosixPlatform::HangUp() {
  FlushLine();
  line_->HangUp();
  lineLost_ = true;
}

void PosixPlatform::RestoreConsole() {
  // The session is over (and may be back in the BBS's directory): a console given
  // up from here on is not served anywhere.
  unreadSocket_.clear();
  // Bytes sent in raw mode go out raw: once the terminal is cooked again, its
  // output processing would turn every \n of the last texts into \r\n.
  Flush();
  if (console_) console_->Restore();
  line_->Restore();
}

void PosixPlatform::ConsoleSize(int* rows, int* columns) {
  *rows = 25;
  *columns = 80;
  if (console_) console_->Size(rows, columns);
}

bool PosixPlatform::ConsoleIsOwnTerminal() const {
  return ConsoleType() == ConsoleKind::kOwnTerminal && console_->OwnTerminal();
}

int PosixPlatform::RunShell(const char* program) {
  if (!ConsoleIsOwnTerminal() || program == nullptr || program[0] == '\0') return -1;
  Flush();
  // The flush may have given up a console nobody reads.
  if (!ConsoleIsOwnTerminal()) return -1;
  console_->Restore();
  // As system() does: the terminal's interrupt and quit are the shell's, not ours,
  // while it runs in our process group on our terminal.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  const int terminalIn = console_->InFd(), terminalOut = console_->OutputFd();
  const int lineIn = line_->InputFd(), lineOut = line_->OutputFd();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(s, SIG_DFL);
    // The caller's line is the door's alone; a BBS's socket is not close-on-exec.
    if (lineIn > 2) ::close(lineIn);
    if (lineOut > 2 && lineOut != lineIn) ::close(lineOut);
    if (::dup2(terminalIn, 0) < 0 || ::dup2(terminalOut, 1) < 0 || ::dup2(terminalOut, 2) < 0) ::_exit(127);
    ::execlp(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (console_) console_->Raw();
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }  // never retried: the descriptor is gone either way
  long ReadAt(uint64_t offset, void* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += size_t(n);
    }
    return long(done);
  }
  long WriteAt(uint64_t offset, const void* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, length - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done > 0 ? long(done) : -1;
      done += size_t(n);
    }
    return long(done);
  }
  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
  }
  bool Truncate(uint64_t length) override {
    int r;
    do r = ::ftruncate(fd_, off_t(length));
    while (r != 0 && errno == EINTR);
    return r == 0;
  }
  bool Sync() override { return ::fsync(fd_) == 0; }  // a failed fsync is not retried: the data may be gone

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd) { return std::make_unique<PosixFile>(fd); }

bool ReadRegularFile(const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  PosixFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buffer[4096];
  while (bytes->size() < limit) {
    long got = file.ReadAt(bytes->size(), buffer, std::min(sizeof buffer, limit - bytes->size()));
    if (got < 0) return false;
    if (got == 0) break;
    bytes->append(buffer, size_t(got));
  }
  return true;
}

bool PosixPlatform::ReadSmallFile(const char* name, size_t limit, std::string* bytes) {
  return ReadRegularFile(name, limit, bytes);
}

// Opening is the lock. Open-file-description locks (not classic fcntl locks,
// which a process never conflicts with and loses on any close of the file) give
// DOS's sharing rule: a second open is refused even inside this process. A write
// lock needs a descriptor open for writing, so a read open asks for read-write
// and falls back to read-only (with a read lock) only for a file it may not
// write, which nobody can change under it anyway.
OpenResult PosixPlatform::OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) {
  out->reset();
  int flags = O_CLOEXEC;
  // clang-format off
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDWR; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kAppend: flags |= O_RDWR | O_CREAT; break;
    // No O_TRUNC: the old content must stay until the lock is ours.
    case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT; break;
  }
  // clang-format on
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(name, flags, 0644);
    short lockType = F_WRLCK;
    if (fd < 0 && mode == OpenMode::kRead && (errno == EACCES || errno == EROFS)) {
      fd = ::open(name, O_RDONLY | O_CLOEXEC);
      lockType = F_RDLCK;
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      return errno == ENOENT ? OpenResult::kMissing : OpenResult::kError;
    }
    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EINTR) continue;
      return error == EAGAIN || error == EACCES ? OpenResult::kBusy : OpenResult::kError;
    }
    // The holder we waited for may have renamed a new file over this name or
    // removed it; then our lock guards a file nobody else will open. Such a file
    // has no name left; only one with several names needs the name looked up.
    struct stat held, named;
    if (::fstat(fd, &held) != 0) {
      ::close(fd);
      return OpenResult::kError;
    }
    if (held.st_nlink == 0 || (held.st_nlink > 1 && (::stat(name, &named) != 0 || held.st_dev != named.st_dev ||
                                                     held.st_ino != named.st_ino))) {
      ::close(fd);
      continue;
    }
    if (mode == OpenMode::kCreate && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return OpenResult::kError;
    }
    *out = std::make_unique<PosixFile>(fd);
    return OpenResult::kOk;
  }
  return OpenResult::kBusy;  // replaced again at every try: someone is busy with it
}

bool PosixPlatform::IsRegularFile(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixPlatform::IsDirectory(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixPlatform::IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PosixPlatform::IsTerminal(int fd) { return fd >= 0 && ::isatty(fd); }

namespace {

// The names in one directory, read again only when the directory changed: the menu
// looks for its display files at every redraw, and a scan per name would be most
// of a redraw's cost.
struct DirectoryNames {
  std::string directory;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  std::vector<std::string> names;
  bool valid = false;
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const std::vector<std::string>* NamesIn(const std::string& directory) {
  static DirectoryNames cache;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return nullptr;
  if (cache.valid && cache.directory == directory && cache.device == st.st_dev && cache.inode == st.st_ino &&
      SameTime(cache.modified, st.st_mtim))
    return &cache.names;
  cache = DirectoryNames{};
  DIR* d = ::opendir(directory.c_str());
  if (!d) return nullptr;
  while (struct dirent* e = ::readdir(d)) cache.names.emplace_back(e->d_name);
  ::closedir(d);
  cache.directory = directory;
  cache.device = st.st_dev;
  cache.inode = st.st_ino;
  cache.modified = st.st_mtim;
  // A file system with coarse times may not move the time for a change made in
  // the same tick as the scan; such a listing is not kept.
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  cache.valid = now.tv_sec > st.st_mtim.tv_sec + 1;
  return &cache.names;
}

}  // namespace

std::string FindInDirectoryIgnoringCase(const std::string& directory, const char* name) {
  if (name[0] == '\0' || std::strchr(name, '/')) return "";
  const std::vector<std::string>* names = NamesIn(directory);
  if (!names) return "";
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  auto same = [&](const std::string& a) {
    const char* b = name;
    size_t i = 0;
    for (; i < a.size() && *b; ++i, ++b)
      if (upper(a[i]) != upper(*b)) return false;
    return i == a.size() && *b == '\0';
  };
  auto regular = [&](const std::string& entry) {
    struct stat st;
    return ::stat((directory + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (std::find(names->begin(), names->end(), name) != names->end() && regular(name)) return name;
  std::string best;
  for (const std::string& entry : *names)
    if ((best.empty() || entry < best) && same(entry) && regular(entry)) best = entry;
  return best;
}

std::string PosixPlatform::FindFileIgnoringCase(const char* directory, const char* name) {
  return FindInDirectoryIgnoringCase(directory[0] != '\0' ? directory : ".", name);
}

bool PosixPlatform::Rename(const char* from, const char* to) { return ::rename(from, to) == 0; }
bool PosixPlatform::Remove(const char* name) { return ::unlink(name) == 0; }

bool PosixPlatform::SyncDirectory(const char* directory) {
  int fd = ::open(directory && *directory ? directory : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool PosixPlatform::AppendToLog(const char* name, std::string_view bytes) {
  // O_APPEND makes the move to the end and the write one step, so another node's
  // line can come before or after this one but never inside it.
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ok = n == ssize_t(bytes.size());
  }
  ::close(fd);
  return ok;
}

bool ReplaceRegularFile(const std::string& path, std::string_view bytes, const std::function<bool(ReplaceStep)>& fault,
                        bool create) {
  auto failing = [&](ReplaceStep step) { return fault && fault(step); };
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (!existed) {
    // Only a name that is not there at all; a dangling symbolic link is refused.
    if (!create || errno != ENOENT || ::lstat(path.c_str(), &st) == 0) return false;
    mode_t mask = ::umask(0);
    ::umask(mask);
    st.st_mode = S_IFREG | (0666 & ~mask);
  } else if (!S_ISREG(st.st_mode) ||
             // Root may write anything: the mode bits alone say the sysop made it read-only.
             (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
    return false;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The new file is the old one's: its owner where we may give it (a root run keeps
  // a BBS user's or web server's file theirs) and its permissions, never a set-id bit.
  if (existed && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: the file is then the runner's, as it would be anyway.
  }
  bool ok = ::fchmod(fd, st.st_mode & 0777) == 0;
  {
    PosixFile file(fd);  // closes it
    ok = ok && !failing(ReplaceStep::kWrite) && file.WriteExactly(0, bytes.data(), bytes.size());
    ok = ok && !failing(ReplaceStep::kSync) && file.Sync();
  }
  ok = ok && !failing(ReplaceStep::kRename) && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is done; a directory that will not sync loses nothing already there.
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool PosixPlatform::ReplaceFile(const char* name, std::string_view bytes) { return ReplaceRegularFile(name, bytes); }

bool PosixPlatform::PublishFile(const char* name, std::string_view bytes) {
  return ReplaceRegularFile(name, bytes, {}, true);
}

std::optional<std::string> PosixPlatform::EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

bool PosixPlatform::ChangeDirectory(const char* directory) { return ::chdir(directory) == 0; }

std::string PosixPlatform::CurrentDirectory() {
  std::string here(256, '\0');
  while (::getcwd(here.data(), here.size()) == nullptr) {
    if (errno != ERANGE) return "";
    here.resize(here.size() * 2);
  }
  here.resize(std::strlen(here.c_str()));
  return here;
}

void PosixPlatform::Exit(int code) {
  Flush();
  RestoreConsole();
  attach_.reset();  // the socket's name goes with the door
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

void PosixPlatform::SetEndHook(void (*hook)()) {
  // Registered at the first call, not at construction: the handler then runs
  // before this platform, made earlier, is destroyed.
  static bool registered = false;
  if (!registered) registered = std::atexit(RunEndHook) == 0;
  gEndHook = hook;
}

namespace {
Platform* gInstalled = nullptr;
}

Platform& CurrentPlatform() {
  if (gInstalled) return *gInstalled;
  static PosixPlatform posix;
  return posix;
}

void InstallPlatform(Platform* platform) { gInstalled = platform; }

}  // namespace kit
