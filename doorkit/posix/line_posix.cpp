// The caller's line on POSIX, one CallerLine kind each, so that no kit operation
// knows whether it talks to pipes, a pty, a socket or a modem:
//   - NoLine: a local session;
//   - StdioLine: pipes or a pty the BBS made, in raw mode;
//   - SocketLine: a socket, with telnet or with the caller's bytes as they are;
//   - SerialLine: a modem or a null-modem cable, DCD the carrier, DTR the hang-up;
//   - the connect-back line: PosixTerminal::ConnectTo, bounded in time.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "doorkit/posix/platform_posix.h"
#include "doorkit/posix/posix_internal.h"

namespace kit {
namespace posix {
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
  bool Socket() const override { return true; }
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

// How long DTR stays low for a hang-up: long enough for any modem to notice.
constexpr int kDtrDropMs = 1000;

// With CLOCAL off the driver hangs the port up when DCD falls, which wakes the
// wait and ends the reads, and TIOCMGET tells the state where the port has modem
// lines (a pty has none; its hang-up is the other side closing).
class SerialLine : public CallerLine {
 public:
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

  bool Configure(uint32_t rate) {
    struct termios modes;
    if (::tcgetattr(fd_, &modes) != 0) return false;
    // The port goes back as found but for HUPCL: the caller must stay on the line
    // when the door closes the port on its way back to the BBS.
    struct termios found = modes;
    found.c_cflag &= ~tcflag_t(HUPCL);
    if (!SaveTerminalModes(fd_, found, TCSANOW)) return false;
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
      Poller().Wait(kDtrDropMs);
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

// Waits for a non-blocking connect to finish: 0, or -1 with errno (ETIMEDOUT once
// the deadline passed, EINTR for a hang-up signal).
int FinishConnect(int fd, int64_t deadline, Clock& clock) {
  for (;;) {
    int64_t left = deadline - clock.NowMs();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    Poller poller;
    int slot = poller.Add(fd, POLLOUT);
    Poller::Result result = poller.Wait(int(left));
    if (HangUpSignalled()) {
      errno = EINTR;
      return -1;
    }
    if (result == Poller::kFailed) return -1;
    if (result == Poller::kTimedOut) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (poller.Ready(slot) == 0) continue;
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return -1;
    errno = failure;
    return failure == 0 ? 0 : -1;
  }
}

}  // namespace

std::unique_ptr<CallerLine> MakeNoLine() { return std::make_unique<NoLine>(); }
std::unique_ptr<CallerLine> MakeStdioLine(int in, int out) { return std::make_unique<StdioLine>(in, out); }
std::unique_ptr<CallerLine> MakeSocketLine(int fd, bool telnet) { return std::make_unique<SocketLine>(fd, telnet); }

std::unique_ptr<CallerLine> MakeSerialLine(int fd, bool owned, uint32_t rate) {
  auto line = std::make_unique<SerialLine>(fd, owned);
  if (line->Configure(rate)) return line;
  int error = errno;  // what the port said, not what putting it back said
  line.reset();
  errno = error;
  return nullptr;
}

bool SameDevice(int a, int b) {
  struct stat sa, sb;
  return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace posix

Status PosixTerminal::ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) {
  *fd = -1;
  // The signals alone: the console is not chosen yet (ListenForConsole may still
  // take the place of a terminal that must keep its modes).
  posix::InstallSignalsOnce();
  PosixClock clock;
  const int64_t deadline = clock.NowMs() + timeoutMs;
  const std::string subject = std::string("connect to ") + host + ":" + port;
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
    if (status == EAI_SYSTEM) return Status::FromErrno(errno, subject);
    return Status::Refused(subject, ::gai_strerror(status));
  }
  Status failure = Status::Refused(subject, "no address");
  for (struct addrinfo* a = found; a != nullptr && *fd < 0 && !posix::HangUpSignalled(); a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      failure = Status::FromErrno(errno, subject);
      continue;
    }
    int done = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (done != 0 && (errno == EINPROGRESS || errno == EINTR)) done = posix::FinishConnect(s, deadline, clock);
    if (done != 0) {
      int error = errno;
      ::close(s);
      failure =
          posix::HangUpSignalled() ? Status::Refused(subject, "hang-up signal") : Status::FromErrno(error, subject);
      // The time is shared by all addresses: once it is gone, so is the chance.
      if (error == ETIMEDOUT) break;
      continue;
    }
    *fd = s;
  }
  ::freeaddrinfo(found);
  if (*fd < 0) return failure;
  // Echoes and prompts are small writes that must not wait for the last one's ACK.
  int on = 1;
  ::setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Status();
}

}  // namespace kit
