// Waiting on POSIX, and the terminal that serves the caller's line and the sysop's
// console together:
//   - Poller: the one way to wait, the wake pipe always among the descriptors;
//   - descriptor I/O: writes that wait, writes that never do, reads of what is there;
//   - PosixTerminal: the line and the console, their output buffers, the one wait
//     for a key from either (and for the consoles to drain), the console given up
//     when nobody reads it, and the shell on the door's own terminal.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>

#include "doorkit/posix/platform_posix.h"
#include "doorkit/posix/posix_internal.h"

namespace kit {
namespace posix {

Poller::Poller() { wakeSlot_ = Add(WakeFd(), POLLIN); }

int Poller::Add(int fd, short events) {
  if (fd < 0 || count_ == kSlots) return -1;
  fds_[count_] = {fd, events, 0};
  return count_++;
}

Poller::Result Poller::Wait(int timeoutMs) {
  for (int i = 0; i < count_; ++i) fds_[i].revents = 0;
  int ready = ::poll(fds_, nfds_t(count_), timeoutMs);
  if (ready < 0) return errno == EINTR ? kReady : kFailed;
  if (ready == 0) return kTimedOut;
  if (Ready(wakeSlot_)) {
    char drain[64];
    while (::read(fds_[wakeSlot_].fd, drain, sizeof drain) > 0) {}
    fds_[wakeSlot_].revents = 0;
  }
  return kReady;
}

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
      if (HangUpSignalled()) return false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Poller poller;
      poller.Add(fd, POLLOUT);
      poller.Wait(-1);
      if (HangUpSignalled()) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool WriteWhatFits(int fd, bool socket, std::string* pending, size_t* written, uint64_t* calls) {
  *written = 0;
  int flags = 0;
  bool toggle = false;
  if (!socket) {
    flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    toggle = (flags & O_NONBLOCK) == 0;
    if (toggle && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < pending->size()) {
    // At most PIPE_BUF at a time to anything but a socket: a pipe takes such a
    // write whole or not at all, where a longer one slips a few bytes into the
    // last page of a pipe nobody reads, as if the reader had taken them.
    const size_t rest = pending->size() - done;
    ssize_t n = socket ? ::send(fd, pending->data() + done, rest, MSG_NOSIGNAL | MSG_DONTWAIT)
                       : ::write(fd, pending->data() + done, std::min(rest, size_t(PIPE_BUF)));
    if (calls) ++*calls;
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
  Poller poller;
  const int slot = poller.Add(fd, POLLOUT);
  return poller.Wait(0) == Poller::kReady && (poller.Ready(slot) & POLLOUT);
}

ssize_t ReadSome(int fd, char* buffer, size_t size, bool socket) {
  for (;;) {
    ssize_t n = socket ? ::recv(fd, buffer, size, 0) : ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    return 0;  // EIO from a pty whose master closed, ECONNRESET...
  }
}

}  // namespace posix

namespace {

constexpr size_t kOutputBuffer = 4096;
// A line that takes no byte of what waits for this long refuses to read.
constexpr int64_t kLineRefusedMs = 2000;
// What may wait for a line that refuses to read; more is dropped.
constexpr size_t kLineBacklog = 256 * 1024;

int64_t NowMs() { return PosixClock().NowMs(); }

}  // namespace

PosixTerminal::PosixTerminal(ConsoleSetup console) : setup_(console), line_(posix::MakeNoLine()) {
  if (console.in >= 0 || console.out >= 0)
    console_ = std::make_unique<posix::LocalConsole>(console.in, console.out, console.utf8);
}

PosixTerminal::~PosixTerminal() { Close(); }

// The first line or console operation: the signals the door serves, and a local
// console in raw mode, whose keys come unechoed and one at a time.
void PosixTerminal::Begin() {
  if (begun_) return;
  begun_ = true;
  posix::InstallSignalsOnce();
  if (console_) console_->Raw();
}

void PosixTerminal::Close() {
  if (!begun_) return;
  Flush();
  RestoreConsole();
  RestoreLine();
  attach_.reset();  // the socket's name goes with the door
}

void PosixTerminal::AttachLine(LineKind kind, int fd) {
  Begin();
  Flush();
  kind_ = kind;
  lineLost_ = false;
  const bool ownScreen = setup_.out >= 0 && ::isatty(setup_.out);
  switch (kind) {
    case LineKind::kNone:
      line_ = posix::MakeNoLine();
      break;
    case LineKind::kStdio:
      // Standard input and output are the caller's now: no local console. Its
      // terminal modes go back first so the line saves the original ones.
      console_.reset();
      line_ = fd >= 0 ? posix::MakeStdioLine(fd, fd) : posix::MakeStdioLine(0, 1);
      break;
    case LineKind::kSocket:
      if (console_ && !ownScreen) console_.reset();
      line_ = posix::MakeSocketLine(fd, true);
      lineOut_ += TelnetFilter::Greeting();
      break;
    case LineKind::kRawSocket:
      if (console_ && !ownScreen) console_.reset();
      line_ = posix::MakeSocketLine(fd, false);
      break;
    case LineKind::kSerial:
      // A serial line needs its settings: AttachSerialLine.
      kind_ = LineKind::kNone;
      line_ = posix::MakeNoLine();
      break;
  }
  if (console_ && kind_ != LineKind::kNone) console_->StartMirroring();
}

Status PosixTerminal::AttachSerialLine(const SerialLineSetup& setup) {
  Begin();
  Flush();
  int fd = setup.fd;
  bool owned = false;
  const std::string subject = setup.fd < 0 ? setup.device : "descriptor " + std::to_string(setup.fd);
  if (fd < 0) {
    // O_NONBLOCK: without a carrier yet, a modem port's open would wait for one.
    // O_NOCTTY: the port must not become the door's controlling terminal, whose
    // hang-up would signal the door instead of ending the line's reads.
    do fd = ::open(setup.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::FromErrno(errno, subject);
    owned = true;
  }
  if (!::isatty(fd)) {
    if (owned) ::close(fd);
    return Status::Refused(subject, "not a serial port");
  }
  // A console on the port itself would send the caller his screen twice; its
  // modes go back first so the line saves the port's own.
  if (console_ && (posix::SameDevice(setup_.out, fd) || posix::SameDevice(setup_.in, fd))) console_.reset();
  std::unique_ptr<posix::CallerLine> line = posix::MakeSerialLine(fd, owned, setup.rate);
  if (!line) return Status::FromErrno(errno, subject);
  if (console_ && !(setup_.out >= 0 && ::isatty(setup_.out))) console_.reset();
  line_ = std::move(line);
  kind_ = LineKind::kSerial;
  lineLost_ = false;
  if (console_) console_->StartMirroring();
  return Status();
}

bool PosixTerminal::IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PosixTerminal::IsTerminal(int fd) { return fd >= 0 && ::isatty(fd); }

bool PosixTerminal::HasConsole() const {
  return (console_ != nullptr && console_->OutputFd() >= 0) || attach_ != nullptr;
}

ConsoleKind PosixTerminal::ConsoleType() const {
  if (console_ != nullptr && console_->OutputFd() >= 0) return ConsoleKind::kOwnTerminal;
  return attach_ ? ConsoleKind::kSocket : ConsoleKind::kNone;
}

bool PosixTerminal::ListenForConsole(const char* name) {
  // The door's own terminal, once it serves (raw since the first line or console
  // operation), stays the console; until then it is untouched and goes as it is.
  if (begun_ && ConsoleType() == ConsoleKind::kOwnTerminal) return false;
  attach_.reset();
  // A keyboard without a screen is no console: the sysop's keys come from the socket.
  console_.reset();
  Begin();  // the signals, and Close to take the socket's name away
  attach_ = posix::AttachSocket::Listen(name);
  return attach_ != nullptr;
}

void PosixTerminal::ListenForConsoleIfUnread(const char* name) { unreadSocket_ = name; }

bool PosixTerminal::TakeConsoleAttached() {
  if (console_) return console_->TakeRedrawn();
  return attach_ && attach_->TakeAttached();
}

bool PosixTerminal::TakeKey(int* key, KeyOrigin* origin) {
  std::string* keys = !lineKeys_.empty() ? &lineKeys_ : !consoleKeys_.empty() ? &consoleKeys_ : nullptr;
  if (keys == nullptr) return false;
  *key = uint8_t((*keys)[0]);
  keys->erase(0, 1);
  if (origin) *origin = keys == &lineKeys_ ? KeyOrigin::kLine : KeyOrigin::kConsole;
  return true;
}

int PosixTerminal::WaitForKey(int timeoutMs, KeyOrigin* origin) {
  Begin();
  Flush();
  const int64_t deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : 0;
  for (;;) {
    int key;
    if (TakeKey(&key, origin)) return key;
    if (CarrierLost()) return kCarrierLost;

    posix::Poller poller;
    const int lineSlot = poller.Add(line_->InputFd(), POLLIN);
    // Output the line did not take at the flush goes on going out meanwhile.
    const int lineOutSlot = lineOut_.empty() ? -1 : poller.Add(line_->OutputFd(), POLLOUT);
    const int keyboardSlot = console_ ? poller.Add(console_->InputFd(), POLLIN) : -1;
    // A console beside the line that is behind takes the rest as it drains, or is
    // given up when it does not within its time.
    const bool consoleBehind = console_ && console_->WantsWrite();
    const int screenSlot = consoleBehind ? poller.Add(console_->OutputFd(), POLLOUT) : -1;
    int listenSlot = -1, peerSlot = -1;
    if (attach_) {
      listenSlot = poller.Add(attach_->ListenFd(), POLLIN);
      peerSlot = poller.Add(attach_->PeerFd(), short(POLLIN | (attach_->WantsWrite() ? POLLOUT : 0)));
    }
    // A run with no caller (a maintenance run, a report, a program made with no
    // console at all) has no keyboard to lose: its bounded waits (a held data
    // file's retries) are only time passing.
    const bool noCaller = !callerAtKeyboard_ || (setup_.in < 0 && setup_.out < 0 && !console_ && !attach_);
    if (kind_ == LineKind::kNone && keyboardSlot < 0 && !(noCaller && timeoutMs >= 0)) {
      // A local session whose keyboard is gone (or never was): no key can ever
      // come, so the session is over as if a caller had hung up.
      lineLost_ = true;
      return kCarrierLost;
    }
    int wait = -1;
    const int64_t now = NowMs();
    if (timeoutMs >= 0) wait = int(std::max<int64_t>(deadline - now, 0));
    bool consoleTimer = false;
    if (consoleBehind && console_->Behind()) {
      int64_t left = std::max<int64_t>(console_->UnreadAt() - now, 0);
      if (wait < 0 || left < wait) {
        wait = int(left);
        consoleTimer = true;
      }
    }
    switch (poller.Wait(wait)) {
      case posix::Poller::kFailed:
        return kNoKey;
      case posix::Poller::kTimedOut:
        if (!consoleTimer) return kNoKey;
        FlushConsole();
        continue;
      case posix::Poller::kReady:
        break;
    }
    if (poller.Ready(lineOutSlot)) WriteLineNow();
    if (poller.Ready(lineSlot)) {
      if (!line_->Receive(&lineKeys_, &lineOut_)) lineLost_ = true;
      if (!lineOut_.empty()) WriteLineNow();  // negotiation replies
    }
    if (console_ && poller.Ready(keyboardSlot)) console_->Receive(&consoleKeys_);
    if (console_ && poller.Ready(screenSlot)) FlushConsole();
    // The sysop's terminal comes and goes; neither disturbs the caller's wait.
    if (attach_ && (poller.Ready(peerSlot) & POLLOUT)) attach_->Flush();
    if (attach_ && (poller.Ready(peerSlot) & ~POLLOUT)) attach_->Receive(&consoleKeys_);
    if (attach_ && poller.Ready(listenSlot)) attach_->Accept();
    if (timeoutMs >= 0 && NowMs() >= deadline && lineKeys_.empty() && consoleKeys_.empty() && !CarrierLost())
      return kNoKey;
  }
}

void PosixTerminal::SendToLine(std::string_view bytes) {
  if (lineLost_ || line_->OutputFd() < 0) return;
  Begin();
  // Whole pieces are dropped, never part of one: a telnet escape or a character
  // stays whole in what does go out.
  if (lineOut_.size() >= kLineBacklog && OutputRefused()) return;
  line_->Encode(bytes, &lineOut_);
  if (lineOut_.size() >= kOutputBuffer) FlushLine();
}

bool PosixTerminal::OutputRefused() { return lineWaitingSince_ >= 0 && NowMs() - lineWaitingSince_ >= kLineRefusedMs; }

bool PosixTerminal::AskTerminalUtf8(int answerMs, int totalMs) {
  TelnetFilter* telnet = line_->Telnet();
  if (telnet == nullptr || lineLost_) return false;
  lineOut_ += telnet->AskTerminalType();
  if (!FlushLine()) return false;
  // Only the line is read here: the console's keys stay where they are for the
  // wait, and a signal ends this one as a lost line ends it.
  const int64_t start = NowMs();
  while (!telnet->TerminalTypeSettled() && !CarrierLost()) {
    // Until a first name comes, agreeing to tell one buys the client no time: a
    // client that never answers holds the start for answerMs at most.
    const bool named = !telnet->TerminalTypes().empty();
    int64_t left = start + (named ? totalMs : answerMs) - NowMs();
    if (left <= 0) break;
    posix::Poller poller;
    const int lineSlot = poller.Add(line_->InputFd(), POLLIN);
    if (poller.Wait(int(left)) == posix::Poller::kFailed) break;
    if (poller.Ready(lineSlot)) {
      if (!line_->Receive(&lineKeys_, &lineOut_)) lineLost_ = true;
      if (!lineOut_.empty()) FlushLine();  // the next request for a name
    }
  }
  return telnet->TerminalSaysUtf8();
}

void PosixTerminal::SendToConsole(std::string_view bytes) {
  Begin();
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

// What the line takes now, without waiting. False once the line is gone.
bool PosixTerminal::WriteLineNow() {
  if (lineOut_.empty()) return !lineLost_;
  if (lineLost_ || line_->OutputFd() < 0) {
    lineOut_.clear();
    return !lineLost_;
  }
  size_t written = 0;
  if (!posix::WriteWhatFits(line_->OutputFd(), line_->Socket(), &lineOut_, &written, &lineWrites_)) {
    lineLost_ = true;
    lineOut_.clear();
    lineWaitingSince_ = -1;
    return false;
  }
  lineBytes_ += written;
  if (lineOut_.empty())
    lineWaitingSince_ = -1;
  else if (written > 0 || lineWaitingSince_ < 0)
    lineWaitingSince_ = NowMs();
  return true;
}

// Waits for the line while it takes bytes, until the kit's next timer is due; a
// line that refuses to read is not waited for at all.
bool PosixTerminal::FlushLine() {
  for (;;) {
    if (!WriteLineNow()) return false;
    if (lineOut_.empty()) return true;
    const int64_t now = NowMs();
    int64_t until = lineWaitingSince_ + kLineRefusedMs;
    if (writeDeadline_ >= 0 && writeDeadline_ < until) until = writeDeadline_;
    if (now >= until) return true;
    posix::Poller poller;
    poller.Add(line_->OutputFd(), POLLOUT);
    poller.Wait(int(until - now));
    if (posix::HangUpSignalled()) {
      lineLost_ = true;
      lineOut_.clear();
      lineWaitingSince_ = -1;
      return false;
    }
  }
}

void PosixTerminal::FlushConsole() {
  if (attach_) attach_->Flush();
  if (!console_) return;
  switch (console_->Flush(NowMs())) {
    case posix::LocalConsole::Flushed::kDone:
    case posix::LocalConsole::Flushed::kWaiting:
      break;
    case posix::LocalConsole::Flushed::kFailed:
    case posix::LocalConsole::Flushed::kUnread:
      GiveUpConsole();
      break;
  }
}

void PosixTerminal::GiveUpConsole() {
  // Nobody reads the local screen any more; the session goes on without it, and a
  // sysop may still attach to it where a headless door's console is.
  std::string screen = console_->Screen();
  console_->Abandon();
  console_.reset();
  if (kind_ == LineKind::kNone || unreadSocket_.empty()) return;
  attach_ = posix::AttachSocket::Listen(unreadSocket_.c_str());
  if (attach_) attach_->Send(screen);
}

void PosixTerminal::Flush() {
  FlushLine();
  FlushConsole();
}

bool PosixTerminal::CarrierLost() {
  if (!lineLost_ && line_->CarrierDown()) lineLost_ = true;
  return lineLost_ || posix::HangUpSignalled();
}

void PosixTerminal::HangUp() {
  FlushLine();
  line_->HangUp();
  lineLost_ = true;
}

void PosixTerminal::RestoreConsole() {
  // The session is over (and may be back in the BBS's directory): a console given
  // up from here on is not served anywhere.
  unreadSocket_.clear();
  // Bytes sent in raw mode go out raw: once the terminal is cooked again, its
  // output processing would turn every \n of the last texts into \r\n.
  Flush();
  if (console_) console_->Restore();
}

void PosixTerminal::RestoreLine() { line_->Restore(); }

void PosixTerminal::ConsoleSize(int* rows, int* columns) {
  *rows = 25;
  *columns = 80;
  if (console_) console_->Size(rows, columns);
}

bool PosixTerminal::ConsoleIsOwnTerminal() const {
  return ConsoleType() == ConsoleKind::kOwnTerminal && console_->OwnTerminal();
}

void PosixTerminal::RedrawConsole() {
  if (!ConsoleIsOwnTerminal()) return;
  console_->Redraw();
  FlushConsole();
}

int PosixTerminal::RunShell(const char* program) {
  if (!ConsoleIsOwnTerminal() || program == nullptr || program[0] == '\0') return -1;
  Flush();
  // The flush may have given up a console nobody reads.
  if (!ConsoleIsOwnTerminal()) return -1;
  // Straight to the terminal, past the screen kept for RedrawConsole. CAN first:
  // a mirror that was behind may have left a sequence half written.
  constexpr char kPlain[] = "\030\033[r\033[0m\033[2J\033[H";
  posix::WriteAll(console_->OutputFd(), kPlain, sizeof kPlain - 1);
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

}  // namespace kit
