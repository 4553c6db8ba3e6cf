// What the POSIX side's files share with each other; nothing outside doorkit/posix/
// includes it. Each piece says which file holds it.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doorkit/platform/line.h"
#include "doorkit/terminal/cp437.h"
#include "doorkit/terminal/screen_model.h"
#include "doorkit/terminal/telnet.h"

namespace kit::posix {

// ---- process_posix.cpp: signals and the terminal modes they put back ----

// SIGHUP, SIGTERM and SIGINT end the door as a lost carrier would (a second
// SIGTERM or SIGINT at once), SIGPIPE is ignored, and a signal wakes every
// Poller. Installed once, by the first line or console operation.
void InstallSignalsOnce();
bool HangUpSignalled();
int WakeFd();  // the self-pipe's read end; -1 before InstallSignalsOnce
// Raw mode on a terminal, its modes saved to be put back on every way out, signal
// handlers and atexit included. keepSignals (the local console) leaves Ctrl-C
// working there and the output processing as it was.
bool MakeRaw(int fd, bool keepSignals);
// Saves modes for fd to be put back `when` (TCSANOW, TCSADRAIN, TCSAFLUSH); false
// when fd has saved modes already or no slot is left.
bool SaveTerminalModes(int fd, const struct termios& modes, int when);
void RestoreTerminal(int fd, int when = TCSAFLUSH);
bool LocaleIsUtf8();

// ---- wait_posix.cpp: the one way to wait, and descriptor I/O ----

// A poll() over a few descriptors and, always, the wake pipe, so that a signal
// ends every wait. Slots are what Add returns; a descriptor below 0 is not
// watched, and its slot -1 is never ready.
class Poller {
 public:
  Poller();
  int Add(int fd, short events);
  enum Result { kReady, kTimedOut, kFailed };
  // Up to timeoutMs (-1: forever). kReady also when a signal woke it, with no
  // slot ready; the wake pipe is drained.
  Result Wait(int timeoutMs);
  short Ready(int slot) const { return slot >= 0 ? fds_[slot].revents : 0; }

 private:
  static constexpr int kSlots = 8;
  struct pollfd fds_[kSlots];
  int count_ = 0;
  int wakeSlot_ = -1;
};

// Writes everything to a descriptor that may be non-blocking, waiting for it.
// False when the other side is gone (EPIPE, ECONNRESET, EIO...) or a hang-up
// signal came. calls, when given, counts the write() calls.
bool WriteAll(int fd, const char* data, size_t length, uint64_t* calls = nullptr);
// Writes what fd takes now without waiting, and erases that from *pending. A
// socket is sent to without a signal; another descriptor's file status is shared
// with whoever else holds it (the BBS, a shell on the same terminal), so it is
// non-blocking only for these writes. False when the other side is gone;
// *written says how much went.
bool WriteWhatFits(int fd, bool socket, std::string* pending, size_t* written, uint64_t* calls = nullptr);
bool Writable(int fd);
// Reads what is there. 0: end of file or the other side gone; -1: nothing yet.
ssize_t ReadSome(int fd, char* buffer, size_t size, bool socket);

// ---- line_posix.cpp: the caller's line ----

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
  // A socket is written with send(), never raising SIGPIPE.
  virtual bool Socket() const { return false; }
};

std::unique_ptr<CallerLine> MakeNoLine();
// in and out may be one descriptor (a socket pair in tests).
std::unique_ptr<CallerLine> MakeStdioLine(int in, int out);
std::unique_ptr<CallerLine> MakeSocketLine(int fd, bool telnet);
// fd: an open terminal, owned (closed at the end) when the door opened it.
// Raw 8-bit modes, hardware flow control, the carrier watched; rate 0 keeps the
// port's speed, as does a rate no port runs at. Null when the modes cannot be set.
std::unique_ptr<CallerLine> MakeSerialLine(int fd, bool owned, uint32_t rate);
// Two descriptors on one character device.
bool SameDevice(int a, int b);

// ---- console_posix.cpp: the sysop's console ----

// How console bytes (code page 437) go to a terminal: a form feed as the ANSI
// clear a terminal needs, and UTF-8 for a terminal that takes it.
struct ConsoleEncoding {
  bool clearOnFormFeed = true;
  bool utf8 = true;
  void Append(std::string_view bytes, std::string* out) const;
};

// The screen of a console that must never hold the caller: what its terminal has
// not taken waits, up to a bound past which it is dropped and the terminal is
// drawn the whole screen afresh once it takes bytes again. The screen model keeps
// the screen for that, and for a terminal that joins later.
class Mirror {
 public:
  explicit Mirror(ConsoleEncoding encoding) : encoding_(encoding) {}
  // Console bytes into the screen; also for the terminal when sending.
  void Feed(std::string_view bytes, bool sending);
  // A terminal joins: it gets first, then the whole screen, in place of what waited.
  void Start(std::string_view first);
  void Stop();  // nothing waits any more
  // What waits is dropped; the whole screen goes once the terminal takes bytes.
  void Redraw();
  bool WantsWrite() const { return !pending_.empty() || redraw_; }
  size_t Pending() const { return pending_.size(); }
  enum class Drain { kDone, kWaiting, kFailed };
  // What fd takes now; a due redraw goes out once it takes bytes again. *written
  // says how many bytes went. True in *redrawn when a redraw was queued.
  Drain WriteTo(int fd, bool socket, size_t* written, bool* redrawn);
  std::string Screen() const { return model_.Render(); }
  const ConsoleEncoding& Encoding() const { return encoding_; }

 private:
  ConsoleEncoding encoding_;
  ScreenModel model_;
  std::string pending_;  // encoded for the terminal, not yet written
  bool redraw_ = false;  // the backlog went; a redraw replaces it
};

// The local screen and keyboard: the terminal (or pipes) on the door's own
// standard input and output, whenever that is not the caller's line. For a local
// session the console is the caller and its writes wait; beside a caller's line
// (StartMirroring) they never do, and the mirror stands in for what was dropped.
class LocalConsole {
 public:
  LocalConsole(int in, int out, int utf8);
  ~LocalConsole() { Restore(); }
  int InputFd() const { return keyboardGone_ ? -1 : in_; }
  int OutputFd() const { return out_; }
  int InFd() const { return in_; }
  // False once the keyboard is gone for good (end of file on a pipe).
  bool Receive(std::string* keys);
  void StartMirroring() { mirroring_ = true; }
  void Send(std::string_view bytes);
  size_t Pending() const { return mirroring_ ? mirror_.Pending() : pending_.size(); }
  // Bytes wait for a mirroring terminal that took less than all at its last write.
  bool Behind() const { return waitingSince_ >= 0; }
  bool WantsWrite() const { return mirroring_ && mirror_.WantsWrite(); }
  // When a mirroring console that is behind is to be given up, unless it takes bytes.
  int64_t UnreadAt() const;
  enum class Flushed { kDone, kWaiting, kFailed, kUnread };
  Flushed Flush(int64_t nowMs);
  // The screen as it is now, for a console that takes over or a redraw; empty
  // when none is kept.
  std::string Screen() const { return KeepsScreen() ? mirror_.Screen() : std::string(); }
  // The screen drawn afresh (for a terminal another program has drawn on).
  void Redraw();
  bool TakeRedrawn();
  void Raw();
  void Restore();
  // Modes back without waiting for output nobody reads to drain.
  void Abandon();
  bool OwnTerminal() const;
  void Size(int* rows, int* columns) const;

 private:
  // A mirror keeps the screen to replace a dropped backlog; a terminal of our own
  // keeps it too, since a shell may run there and wipe it.
  bool KeepsScreen() const { return mirroring_ || ownTerminal_; }

  int in_, out_;
  bool outTerminal_;
  bool ownTerminal_;  // keyboard and screen a terminal, as a shell needs
  bool keyboardGone_ = false;
  Utf8ToCp437 decoder_;
  bool utf8_;
  std::string pending_;  // a local session's bytes, encoded, not yet written
  bool mirroring_ = false;
  Mirror mirror_;
  bool redrawn_ = false;       // a redraw went out since TakeRedrawn
  int64_t waitingSince_ = -1;  // bytes wait since then; -1: none
};

// The attach socket of a headless door, its side of the door: one sysop's terminal
// at a time is shown the console's screen (kept while nobody is attached) and
// sends the sysop's keys.
//
// The wire: the door sends one line first, "+\n" when the terminal is attached,
// "-busy\n" (another console is attached) or "-user\n" (another user's process)
// before it closes. Then the console's bytes as UTF-8 for the terminal one way, and
// the sysop's keys as the terminal types them (UTF-8) the other. Either side closes
// to end it; a console that closes or dies is detached and nothing else happens.
class AttachSocket {
 public:
  // Listens on name in the current directory. Refuses (nullptr) a name that holds
  // anything but a socket of this user on which nobody answers, which it removes
  // first; never follows a symbolic link.
  static std::unique_ptr<AttachSocket> Listen(const char* name);
  ~AttachSocket();  // closes; removes the name if it still holds this socket
  AttachSocket(const AttachSocket&) = delete;
  AttachSocket& operator=(const AttachSocket&) = delete;

  int ListenFd() const { return listen_; }
  int PeerFd() const { return peer_; }  // -1: nobody attached
  bool WantsWrite() const { return peer_ >= 0 && mirror_.WantsWrite(); }
  size_t Pending() const { return mirror_.Pending(); }

  void Accept();                      // the listening socket is readable
  void Receive(std::string* keys);    // the peer is readable; a peer gone is detached
  void Send(std::string_view bytes);  // console bytes, code page 437
  void Flush();                       // what the peer takes without blocking
  bool TakeAttached();

 private:
  AttachSocket(int listen, int directory, std::string name, dev_t device, ino_t inode);
  void Detach();

  int listen_, directory_;
  std::string name_;
  dev_t device_;
  ino_t inode_;
  int peer_ = -1;
  Mirror mirror_{ConsoleEncoding{}};
  bool attached_ = false;
  Utf8ToCp437 decoder_;
};

// A stream socket connected to the Unix-domain socket name; -1 with *error (the
// errno) when it does not connect.
int ConnectUnix(const char* name, int* error);

}  // namespace kit::posix
