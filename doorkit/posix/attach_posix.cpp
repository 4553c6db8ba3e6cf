// `ballotra attach N [DIR]` on POSIX: the sysop's terminal joins node N's console
// through its attach socket. A program of its own inside the door's binary: it
// runs no session, puts its own terminal in raw mode, and ends the process.
// Whatever listens at the socket's name may be hostile: it is trusted only when
// both the socket and its listener are of our own user, and even then its bytes
// reach the terminal only through the EscapeFilter, so nothing it sends can set a
// title, write the clipboard or draw a report the terminal would type as keys.
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/posix/platform_posix.h"
#include "doorkit/posix/posix_internal.h"
#include "doorkit/terminal/escape_filter.h"

namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr int kHeaderWaitMs = 10'000;
constexpr char kAnotherUsers[] = "node %d: the console socket belongs to another user";

struct termios gSavedModes;
volatile sig_atomic_t gRaw = 0;

void RestoreTerminal() {
  if (gRaw) {
    ::tcsetattr(0, TCSAFLUSH, &gSavedModes);
    gRaw = 0;
  }
}

void OnSignal(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

[[noreturn]] void End(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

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
    kit::posix::Poller poller;
    int slot = poller.Add(fd, POLLIN);
    if (poller.Wait(kHeaderWaitMs) != kit::posix::Poller::kReady) return "";
    if (!poller.Ready(slot)) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

}  // namespace

namespace kit {

void RunAttachClient(int node, const std::string& name, const char* directory) {
  if (directory && *directory && ::chdir(directory) != 0) Fail("cannot enter the door's directory", node);
  struct stat st;
  const bool named = ::lstat(name.c_str(), &st) == 0;
  if (named && !S_ISSOCK(st.st_mode)) Fail("node %d: something else holds the name, no console socket", node);
  // In a shared directory anyone may bind the name; the door's side refuses a
  // peer of another user, and so does this side.
  if (named && st.st_uid != ::geteuid()) Fail(kAnotherUsers, node);
  int error = 0;
  int fd = kit::posix::ConnectUnix(name.c_str(), &error);
  if (fd < 0) {
    if (error == ENOENT) Fail("no door serves node %d here (no console socket)", node);
    if (error == ECONNREFUSED) Fail("the door of node %d is gone (a stale console socket)", node);
    if (error == EACCES) Fail("node %d belongs to another user", node);
    Fail("cannot connect to node %d", node);
  }
  // The listener, not the name, is what answers; the name may have changed hands
  // since the lstat.
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    Fail(kAnotherUsers, node);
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
    gRaw = 1;
    ::tcsetattr(0, TCSAFLUSH, &raw);
  }

  bool keyboard = true, detached = false;
  char buffer[4096];
  kit::EscapeFilter filter;
  std::string shown;
  for (;;) {
    kit::posix::Poller poller;
    const int doorSlot = poller.Add(fd, POLLIN);
    const int keyboardSlot = keyboard ? poller.Add(0, POLLIN) : -1;
    if (poller.Wait(-1) == kit::posix::Poller::kFailed) break;
    if (poller.Ready(doorSlot)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      shown.clear();
      filter.Feed(std::string_view(buffer, size_t(n)), &shown);
      if (!kit::posix::WriteAll(1, shown.data(), shown.size())) break;
    }
    if (poller.Ready(keyboardSlot)) {
      ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        keyboard = false;  // no keys from here on; the screen still follows
        continue;
      }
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
  std::snprintf(farewell, sizeof farewell, "\033[0m\033[r\033[25;1H\r\n%s %d.\r\n",
                detached ? "Detached from node" : "The session has ended on node", node);
  kit::posix::WriteAll(1, farewell, std::strlen(farewell));
  End(0);
}

}  // namespace kit
