// The sysop's console on POSIX:
//   - ConsoleEncoding: code page 437 for a terminal (the ANSI clear for a form
//     feed, UTF-8 where the terminal takes it);
//   - Mirror: the screen of a console that must never hold the caller, its
//     backlog bound, and the redraw that replaces a dropped backlog;
//   - LocalConsole: the door's own terminal (or pipes): a local session's screen,
//     or a mirror of a remote caller's;
//   - AttachSocket: a headless door's console, served on a Unix-domain socket to
//     one sysop's terminal at a time, for the door's own user only.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "doorkit/posix/posix_internal.h"

namespace kit::posix {
namespace {

// A console that cannot keep up loses its backlog past this bound and gets a
// redraw instead, so a stopped reader never holds the door or fills its memory.
constexpr size_t kBacklogLimit = 64 * 1024;
// A console beside a caller's line that takes nothing for this long while bytes
// wait is read by nobody.
constexpr int64_t kUnreadMs = 2000;
constexpr char kCancel = '\030';  // ends an escape sequence the dropped backlog cut open

bool FillAddress(const char* name, struct sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = std::strlen(name);
  if (length == 0 || length >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, name, length);
  return true;
}

void SendNow(int fd, std::string_view bytes) {
  [[maybe_unused]] ssize_t ignored = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void ConsoleEncoding::Append(std::string_view bytes, std::string* out) const {
  size_t run = 0;
  auto flush = [&](size_t end) {
    std::string_view text = bytes.substr(run, end - run);
    if (utf8)
      Cp437ToUtf8(text, out);
    else
      out->append(text);
  };
  if (clearOnFormFeed) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\f') continue;
      flush(i);
      out->append("\033[2J\033[H");  // a terminal does not clear on a form feed
      run = i + 1;
    }
  }
  flush(bytes.size());
}

void Mirror::Feed(std::string_view bytes, bool sending) {
  model_.Feed(bytes);
  if (!sending || redraw_) return;
  encoding_.Append(bytes, &pending_);
  if (pending_.size() > kBacklogLimit) {
    pending_.clear();
    redraw_ = true;
  }
}

void Mirror::Start(std::string_view first) {
  pending_.assign(first);
  encoding_.Append(model_.Render(), &pending_);
  redraw_ = false;
}

void Mirror::Stop() {
  pending_.clear();
  redraw_ = false;
}

void Mirror::Redraw() {
  pending_.clear();
  redraw_ = true;
}

Mirror::Drain Mirror::WriteTo(int fd, bool socket, size_t* written, bool* redrawn) {
  *written = 0;
  *redrawn = false;
  // The screen is drawn afresh only once the terminal takes bytes again, so it
  // is the screen of that moment.
  if (redraw_ && pending_.empty() && Writable(fd)) {
    pending_.push_back(kCancel);
    encoding_.Append(model_.Render(), &pending_);
    redraw_ = false;
    *redrawn = true;
  }
  if (!pending_.empty() && !WriteWhatFits(fd, socket, &pending_, written)) return Drain::kFailed;
  return WantsWrite() ? Drain::kWaiting : Drain::kDone;
}

LocalConsole::LocalConsole(int in, int out, int utf8)
    : in_(in),
      out_(out),
      outTerminal_(out_ >= 0 && ::isatty(out_)),
      ownTerminal_(outTerminal_ && in_ >= 0 && ::isatty(in_)),
      utf8_(utf8 < 0 ? LocaleIsUtf8() : utf8 == 1),
      mirror_(ConsoleEncoding{outTerminal_, utf8_}) {}

bool LocalConsole::Receive(std::string* keys) {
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

void LocalConsole::Send(std::string_view bytes) {
  if (mirroring_) {
    mirror_.Feed(bytes, true);
    return;
  }
  if (ownTerminal_) mirror_.Feed(bytes, false);
  mirror_.Encoding().Append(bytes, &pending_);
}

// A mirror's backlog may end inside a sequence the terminal has half of; its
// redraw starts with CAN. A local session's writes are always whole.
void LocalConsole::Redraw() {
  if (mirroring_)
    mirror_.Redraw();
  else if (ownTerminal_)
    mirror_.Encoding().Append(mirror_.Screen(), &pending_);
}

int64_t LocalConsole::UnreadAt() const { return waitingSince_ + kUnreadMs; }

LocalConsole::Flushed LocalConsole::Flush(int64_t nowMs) {
  if (out_ < 0) {
    pending_.clear();
    if (mirroring_) mirror_.Stop();
    return Flushed::kDone;
  }
  if (!mirroring_) {
    if (pending_.empty()) return Flushed::kDone;
    bool ok = WriteAll(out_, pending_.data(), pending_.size());
    pending_.clear();
    return ok ? Flushed::kDone : Flushed::kFailed;
  }
  if (!mirror_.WantsWrite()) return Flushed::kDone;
  size_t written = 0;
  bool redrawn = false;
  Mirror::Drain drain = mirror_.WriteTo(out_, false, &written, &redrawn);
  redrawn_ = redrawn_ || redrawn;
  if (drain == Mirror::Drain::kFailed) return Flushed::kFailed;
  if (drain == Mirror::Drain::kDone) {
    waitingSince_ = -1;
    return Flushed::kDone;
  }
  if (written > 0 || waitingSince_ < 0) waitingSince_ = nowMs;
  return nowMs >= UnreadAt() ? Flushed::kUnread : Flushed::kWaiting;
}

bool LocalConsole::TakeRedrawn() { return std::exchange(redrawn_, false); }

void LocalConsole::Raw() {
  if (in_ >= 0 && ::isatty(in_)) MakeRaw(in_, true);
}

void LocalConsole::Restore() {
  if (in_ >= 0) RestoreTerminal(in_);
}

void LocalConsole::Abandon() {
  if (in_ >= 0) RestoreTerminal(in_, TCSANOW);
}

bool LocalConsole::OwnTerminal() const { return in_ >= 0 && !keyboardGone_ && ::isatty(in_) && outTerminal_; }

void LocalConsole::Size(int* rows, int* columns) const {
  struct winsize size {};
  if (outTerminal_ && ::ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 && size.ws_col > 1) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  }
}

int ConnectUnix(const char* name, int* error) {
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

std::unique_ptr<AttachSocket> AttachSocket::Listen(const char* name) {
  struct sockaddr_un address;
  if (!FillAddress(name, &address) || std::strchr(name, '/')) return nullptr;
  struct stat st;
  if (::lstat(name, &st) == 0) {
    // Only our own socket that nobody answers on is stale; a link, a file, another
    // user's socket or a live door's is not ours to take.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
    int error = 0;
    int probe = ConnectUnix(name, &error);
    if (probe >= 0) {
      ::close(probe);
      return nullptr;
    }
    if (error != ECONNREFUSED && error != ENOENT) return nullptr;
    struct stat again;
    // Still the same socket: unlink takes the name itself, never what a link names.
    if (::lstat(name, &again) == 0 && (again.st_dev != st.st_dev || again.st_ino != st.st_ino)) return nullptr;
    if (::unlink(name) != 0 && errno != ENOENT) return nullptr;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // The umask makes the socket 0600 from its first moment; there is no window in
  // which another user could connect.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  ::umask(old);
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

void AttachSocket::Accept() {
  int fd;
  do fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct ucred peer {};
  socklen_t size = sizeof peer;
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
  decoder_ = Utf8ToCp437{};
  mirror_.Start("+\n");
  attached_ = true;
  Flush();
}

void AttachSocket::Detach() {
  if (peer_ < 0) return;
  ::close(peer_);
  peer_ = -1;
  mirror_.Stop();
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

void AttachSocket::Send(std::string_view bytes) { mirror_.Feed(bytes, peer_ >= 0); }

void AttachSocket::Flush() {
  if (peer_ < 0 || !mirror_.WantsWrite()) return;
  size_t written;
  bool redrawn;
  if (mirror_.WriteTo(peer_, true, &written, &redrawn) == Mirror::Drain::kFailed) Detach();
}

bool AttachSocket::TakeAttached() { return std::exchange(attached_, false); }

}  // namespace kit::posix
