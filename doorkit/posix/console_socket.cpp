// Both ends of the attach socket: the door's listener (AttachSocket) and the attach
// command that a sysop runs on his terminal (KitAttachConsole).
#include "doorkit/posix/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "doorkit/kit.h"

namespace kit {
namespace {

// A console that cannot keep up loses its backlog and gets a redraw instead, so a
// stopped attach process never holds the door or fills its memory.
constexpr size_t kBacklogLimit = 64 * 1024;
constexpr char kCancel = '\030';  // ends an escape sequence the dropped backlog cut open

// Rejects an empty name and one that leaves no room for the terminating NUL, which the memset
// supplies. With a 108-byte sun_path the longest name accepted is 107 bytes.
bool FillAddress(const char* name, struct sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = std::strlen(name);
  if (length == 0 || length >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, name, length);
  return true;
}

// Returns a blocking descriptor the caller must close, or -1 with the reason in *error. The errno
// is copied before close, which may change it, because both Listen and KitAttachConsole decide by
// that reason.
int Connect(const char* name, int* error) {
  struct sockaddr_un address;
  if (!FillAddress(name, &address)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int r;
  do r = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendNow(int fd, std::string_view bytes) {
  [[maybe_unused]] ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// Returns null on every failure and then holds no descriptor. The name is relative to the current
// directory; a slash is refused because the directory opened below must be the one that contains
// the name.
std::unique_ptr<AttachSocket> AttachSocket::Listen(const char* name) {
  struct sockaddr_un address;
  if (!FillAddress(name, &address) || std::strchr(name, '/')) return nullptr;
  struct stat st;
  if (::lstat(name, &st) == 0) {
    // Only our own socket that nobody answers on is stale; a link, a file, another
    // user's socket or a live door's is not ours to take.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
    int error = 0;
    // A successful connect proves that somebody is listening, so the name stays theirs.
    int probe = Connect(name, &error);
    if (probe >= 0) {
      ::close(probe);
      return nullptr;
    }
    // ECONNREFUSED means a socket file without a listener, ENOENT that the name went away since
    // the lstat. Any other error leaves the question open, so the name is kept.
    if (error != ECONNREFUSED && error != ENOENT) return nullptr;
    struct stat again;
    // Still the same socket: unlink takes the name itself, never what a link names.
    if (::lstat(name, &again) == 0 && (again.st_dev != st.st_dev || again.st_ino != st.st_ino)) return nullptr;
    if (::unlink(name) != 0 && errno != ENOENT) return nullptr;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  // Non-blocking, so Accept returns at once when no console is waiting.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // The umask makes the socket 0600 from its first moment; there is no window in
  // which another user could connect.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  ::umask(old);
  // The lstat after the bind records the device and inode of the new socket, by which the
  // destructor recognises it.
  if (bound != 0 || ::listen(fd, 4) != 0 || ::lstat(name, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The directory, held open, so the name goes from here even after the door has
  // changed its directory on the way out.
  int directory = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    ::unlink(name);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<AttachSocket>(new AttachSocket(fd, directory, name, st.st_dev, st.st_ino));
}

AttachSocket::AttachSocket(int listen, int directory, std::string name, dev_t device, ino_t inode)
    : listen_(listen), directory_(directory), name_(std::move(name)), device_(device), inode_(inode) {}

// The last output gets one attempt that does not wait. The name is removed only while it still
// refers to the inode bound in Listen, so a socket that has since replaced it survives.
AttachSocket::~AttachSocket() {
  if (peer_ >= 0) {
    Flush();
    ::close(peer_);
  }
  struct stat st;
  if (::fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
      st.st_ino == inode_)
    ::unlinkat(directory_, name_.c_str(), 0);
  ::close(listen_);
  ::close(directory_);
}

// Appends to out, converting the text between form feeds and putting clear and home in place of
// each one: "AB\fC" becomes "AB", the two sequences, then "C".
void AttachSocket::Encode(std::string_view bytes, std::string* out) {
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\f') continue;
    Cp437ToUtf8(bytes.substr(run, i - run), out);
    out->append("\033[2J\033[H");  // a terminal does not clear on a form feed
    run = i + 1;
  }
  Cp437ToUtf8(bytes.substr(run), out);
}

void AttachSocket::Accept() {
  int fd;
  // The flags are given again because on Linux an accepted socket does not inherit them from the
  // listener. Receive relies on SOCK_NONBLOCK, as its recv passes no flag of its own.
  do fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct ucred peer {};
  socklen_t size = sizeof peer;
  // Checked before the busy test, so another user is told "-user" even while a console is
  // attached.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    SendNow(fd, "-user\n");
    ::close(fd);
    return;
  }
  if (peer_ >= 0) {
    SendNow(fd, "-busy\n");
    ::close(fd);
    return;
  }
  peer_ = fd;
  // A fresh decoder keeps a character left unfinished by the previous console out of this one's
  // keys.
  decoder_ = Utf8ToCp437{};
  // The header must precede the screen: the attach command takes everything up to the first
  // newline as the answer.
  pending_ = "+\n";
  Encode(model_.Render(), &pending_);
  redraw_ = false;
  attached_ = true;
  Flush();
}

void AttachSocket::Detach() {
  if (peer_ < 0) return;
  ::close(peer_);
  peer_ = -1;
  pending_.clear();
  redraw_ = false;
}

void AttachSocket::Receive(std::string* keys) {
  if (peer_ < 0) return;
  char buffer[256];
  ssize_t n;
  do n = ::recv(peer_, buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, size_t(n)), keys);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    Detach();
  }
}

// Only queues; Flush does the sending. The model is fed even with no console or with a redraw due,
// so a later Render includes these bytes. The limit counts encoded bytes: 65,000 pending plus
// 2,000 new exceed 65,536, and the whole queue is dropped.
void AttachSocket::Send(std::string_view bytes) {
  model_.Feed(bytes);
  if (peer_ < 0 || redraw_) return;
  Encode(bytes, &pending_);
  if (pending_.size() > kBacklogLimit) {
    pending_.clear();
    redraw_ = true;
  }
}

// Sends what the socket takes without waiting. A due redraw is rendered here, not in Send, so it
// shows the latest screen; clearing redraw_ lets later output queue up behind it.
void AttachSocket::Flush() {
  if (peer_ < 0) return;
  if (redraw_ && pending_.empty()) {
    pending_.push_back(kCancel);
    Encode(model_.Render(), &pending_);
    redraw_ = false;
  }
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::send(peer_, pending_.data() + done, pending_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Detach();
      return;
    }
  }
  // What was not accepted stays in order for the next call: of 5,000 bytes with 3,000 sent, the
  // last 2,000 remain.
  pending_.erase(0, done);
}

// Reading clears the flag, so each attach is reported once at most; Detach leaves it set.
bool AttachSocket::TakeAttached() { return std::exchange(attached_, false); }

}  // namespace kit

// The attach command, on the sysop's terminal.
namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]

struct termios gSavedModes;
volatile sig_atomic_t gRaw = 0;

void RestoreTerminal() {
  if (gRaw) {
    ::tcsetattr(0, TCSAFLUSH, &gSavedModes);
    gRaw = 0;
  }
}

// Restores the modes first, then raises the signal again with its default action, so the parent
// process sees the true cause of death.
void OnSignal(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// _exit skips the exit handlers and the stdio flush, hence the explicit fflush.
[[noreturn]] void End(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

// The message is a printf format with at most one %d; a message without it simply ignores node.
[[noreturn]] void Fail(const char* message, int node) {
  std::fprintf(stderr, "ballotra attach: ");
  std::fprintf(stderr, message, node);
  std::fputc('\n', stderr);
  End(1);
}

// The door's first line: "+" attached, "-..." refused. Empty when none came.
std::string ReadHeader(int fd) {
  std::string line;
  while (line.size() < 32) {
    struct pollfd p = {fd, POLLIN, 0};
    // The ten seconds apply to each byte, not to the whole line.
    if (::poll(&p, 1, 10'000) <= 0) return "";
    char c;
    // One byte at a time, so the screen that follows the newline stays in the socket for the main
    // loop.
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

}  // namespace

std::string KitConsoleSocketName(int node) { return "ballotra-node" + std::to_string(node) + ".sock"; }

// Never returns: every path ends the process, with status 1 when attaching fails and 0 after a
// session.
void KitAttachConsole(int node, const char* directory) {
  if (node < 1) End(1);
  if (directory && *directory && ::chdir(directory) != 0) Fail("cannot enter the door's directory", node);
  std::string name = KitConsoleSocketName(node);
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
    Fail("node %d: something else holds the name, no console socket", node);
  int error = 0;
  int fd = kit::Connect(name.c_str(), &error);
  if (fd < 0) {
    if (error == ENOENT) Fail("no door serves node %d here (no console socket)", node);
    if (error == ECONNREFUSED) Fail("the door of node %d is gone (a stale console socket)", node);
    if (error == EACCES) Fail("node %d belongs to another user", node);
    Fail("cannot connect to node %d", node);
  }
  std::string header = ReadHeader(fd);
  if (header != "+") {
    ::close(fd);
    if (header == "-busy") Fail("another console is attached to node %d", node);
    if (header == "-user") Fail("node %d belongs to another user", node);
    Fail("node %d does not answer", node);
  }

  ::signal(SIGPIPE, SIG_IGN);
  if (::isatty(0) && ::tcgetattr(0, &gSavedModes) == 0) {
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::signal(s, OnSignal);
    struct termios raw = gSavedModes;
    ::cfmakeraw(&raw);
    // Set before the switch, so a signal arriving in between still restores the modes. In raw mode
    // Ctrl-C raises no signal and goes to the door as a key.
    gRaw = 1;
    ::tcsetattr(0, TCSAFLUSH, &raw);
  }

  bool keyboard = true, detached = false;
  char buffer[4096];
  for (;;) {
    // poll ignores a negative descriptor, which is how the keyboard drops out after end of input.
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {keyboard ? 0 : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !WriteAll(1, buffer, size_t(n))) break;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        keyboard = false;  // no keys from here on; the screen still follows
        continue;
      }
      // Keys before the detach key are still sent, the rest dropped: "ab", Ctrl-], "c" sends "ab".
      const char* stop = static_cast<const char*>(std::memchr(buffer, kDetachKey, size_t(n)));
      size_t keys = stop ? size_t(stop - buffer) : size_t(n);
      if (keys > 0 && ::send(fd, buffer, keys, MSG_NOSIGNAL) < 0) break;
      if (stop) {
        detached = true;
        break;
      }
    }
  }
  ::close(fd);
  RestoreTerminal();
  char farewell[96];
  // Resets colours and scroll margins the door's screen may have left, then moves below row 25.
  std::snprintf(farewell, sizeof farewell, "\033[0m\033[r\033[25;1H\r\n%s %d.\r\n",
                detached ? "Detached from node" : "The session has ended on node", node);
  WriteAll(1, farewell, std::strlen(farewell));
  End(0);
}
