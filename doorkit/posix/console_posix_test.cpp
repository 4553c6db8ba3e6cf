// The attach socket on the POSIX platform, with real sockets in a private directory:
// who may take the name, what an attaching console is shown, whose keys are the
// sysop's, and that no console, slow, refused or dead, ever holds up the caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"

namespace {

using kit::ConsoleKind;
using kit::KeyOrigin;
using kit::PosixPlatform;

constexpr char kName[] = "ballotra-node3.sock";

int BindSocket(const char* name, bool listening) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, name);
  EXPECT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  if (listening) ::listen(fd, 1);
  return fd;
}

int Connect(const char* name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, name);
  EXPECT_EQ(::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

class AttachSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/ballotra-attach-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_), 0);
  }
  void TearDown() override {
    door.reset();
    ::close(line_[1]);
    ::chdir("/");
    std::filesystem::remove_all(dir_);
  }

  // A headless door: the caller on a socket pair, no terminal of its own.
  bool StartDoor() {
    door = std::make_unique<PosixPlatform>(kit::ConsoleSetup{-1, -1, 0});
    door->terminal().AttachLine(kit::LineKind::kStdio, line_[0]);
    return door->terminal().ListenForConsole(kName);
  }

  // The door waits as it does for a key while the test reads what peer was sent,
  // until want is among it; the keys that came meanwhile are kept.
  std::string PumpUntil(int peer, const std::string& want, int rounds = 100) {
    std::string got;
    char buffer[8192];
    for (int i = 0; i < rounds && got.find(want) == std::string::npos; ++i) {
      KeyOrigin origin;
      int key = door->terminal().WaitForKey(10, &origin);
      if (key >= 0) keys.push_back({key, origin});
      struct pollfd p = {peer, POLLIN, 0};
      while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
      }
    }
    return got;
  }

  struct Key {
    int key;
    KeyOrigin origin;
  };
  std::vector<Key> keys;
  std::unique_ptr<PosixPlatform> door;
  std::string dir_;
  int line_[2] = {-1, -1};
};

TEST_F(AttachSocketTest, ListensPrivatelyAndGoesAtTheEnd) {
  ASSERT_TRUE(StartDoor());
  EXPECT_EQ(door->terminal().ConsoleType(), ConsoleKind::kSocket);
  EXPECT_TRUE(door->terminal().HasConsole());
  struct stat st;
  ASSERT_EQ(::lstat(kName, &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The door may change its directory on the way out; the name still goes.
  ASSERT_EQ(::chdir("/"), 0);
  door.reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + kName));
}

TEST_F(AttachSocketTest, TakesOnlyAStaleSocketOfItsOwn) {
  struct Case {
    const char* what;
    void (*plant)();
    bool taken;
  } cases[] = {
      {"nothing there", [] {}, true},
      {"a stale socket a killed door left", [] { ::close(BindSocket(kName, false)); }, true},
      {"a regular file", [] { ::close(::open(kName, O_CREAT | O_WRONLY, 0644)); }, false},
      {"a symbolic link to a file",
       [] {
         ::close(::open("target", O_CREAT | O_WRONLY, 0644));
         [[maybe_unused]] int r = ::symlink("target", kName);
       },
       false},
      {"a dangling symbolic link", [] { [[maybe_unused]] int r = ::symlink("nowhere.sock", kName); }, false},
      {"a directory", [] { ::mkdir(kName, 0700); }, false},
      {"a FIFO", [] { ::mkfifo(kName, 0600); }, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(kName);
    std::filesystem::remove_all("target");
    std::filesystem::remove_all("nowhere.sock");
    c.plant();
    struct stat before {};
    bool existed = ::lstat(kName, &before) == 0;
    EXPECT_EQ(StartDoor(), c.taken) << c.what;
    struct stat after {};
    if (c.taken) {
      EXPECT_EQ(::lstat(kName, &after), 0) << c.what;
      EXPECT_TRUE(S_ISSOCK(after.st_mode)) << c.what;
      EXPECT_EQ(door->terminal().ConsoleType(), ConsoleKind::kSocket) << c.what;
    } else {
      EXPECT_EQ(door->terminal().ConsoleType(), ConsoleKind::kNone) << c.what;
      EXPECT_FALSE(door->terminal().HasConsole()) << c.what;
      ASSERT_TRUE(existed);
      ASSERT_EQ(::lstat(kName, &after), 0) << c.what;
      EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
      EXPECT_FALSE(std::filesystem::exists("nowhere.sock")) << c.what;
    }
    door.reset();
    // The planted file outlives the door; a socket of the door's own does not.
    EXPECT_EQ(::lstat(kName, &after) == 0, !c.taken) << c.what;
  }
}

TEST_F(AttachSocketTest, LeavesASocketSomebodyAnswersOn) {
  int live = BindSocket(kName, true);
  EXPECT_FALSE(StartDoor());
  door.reset();
  int client = Connect(kName);  // still the other one's
  EXPECT_GE(client, 0);
  ::close(client);
  ::close(live);
}

// A host that connects its door back: the socket takes the place of the door's own
// terminal, which nothing changed before (the connect included) and nothing uses
// after. Once that terminal serves as the console, it stays.
TEST_F(AttachSocketTest, TakesThePlaceOfATerminalNotYetServing) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before {};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  int host = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(host, reinterpret_cast<struct sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(host, 1), 0);
  ASSERT_EQ(::getsockname(host, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
  auto modesKept = [&] {
    struct termios now {};
    return ::tcgetattr(slave, &now) == 0 && now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_oflag == before.c_oflag;
  };
  {
    PosixPlatform platform({slave, slave, 1});
    int line = -1;
    ASSERT_TRUE(
        platform.terminal().ConnectTo("127.0.0.1", std::to_string(ntohs(address.sin_port)).c_str(), 2000, &line));
    EXPECT_TRUE(modesKept()) << "the connect touched the terminal";
    ASSERT_TRUE(platform.terminal().ListenForConsole(kName));
    EXPECT_EQ(platform.terminal().ConsoleType(), ConsoleKind::kSocket);
    platform.terminal().AttachLine(kit::LineKind::kRawSocket, line);
    platform.terminal().SendToConsole("console bytes");
    platform.terminal().Flush();
    KeyOrigin origin;
    EXPECT_EQ(platform.terminal().WaitForKey(50, &origin), kit::kNoKey);
    EXPECT_TRUE(modesKept());
    platform.terminal().RestoreConsole();
    ::close(line);
  }
  EXPECT_TRUE(modesKept());
  struct pollfd p = {master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the terminal was written to";
  {
    PosixPlatform beside({slave, slave, 1});
    beside.terminal().AttachLine(kit::LineKind::kRawSocket, line_[0]);
    EXPECT_FALSE(beside.terminal().ListenForConsole(kName));
    EXPECT_EQ(beside.terminal().ConsoleType(), ConsoleKind::kOwnTerminal);
    EXPECT_FALSE(std::filesystem::exists(kName));
  }
  for (int fd : {host, master, slave}) ::close(fd);
}

TEST_F(AttachSocketTest, AConsoleSeesTheScreenAndItsKeysAreTheSysops) {
  ASSERT_TRUE(StartDoor());
  door->terminal().SendToConsole("\f\033[1;33mVoting booth \xC4\xC4\r\nMain menu: ");
  door->terminal().SendToLine("\f\033[1;33mVoting booth");
  door->terminal().Flush();
  EXPECT_FALSE(door->terminal().TakeConsoleAttached());
  int sysop = Connect(kName);
  std::string shown = PumpUntil(sysop, "Main menu: ");
  // Attached first, then a redraw of the screen as it is, in UTF-8.
  EXPECT_EQ(shown.rfind("+\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("\033[2J"), std::string::npos);
  EXPECT_NE(shown.find("Voting booth \u2500\u2500"), std::string::npos) << shown;
  EXPECT_TRUE(door->terminal().TakeConsoleAttached());
  EXPECT_FALSE(door->terminal().TakeConsoleAttached());

  // Alt+H as a terminal sends it, from the console and then from the caller.
  ASSERT_EQ(::send(sysop, "\033h", 2, 0), 2);
  PumpUntil(sysop, "never", 20);
  ASSERT_EQ(::send(line_[1], "\033h", 2, 0), 2);
  PumpUntil(sysop, "never", 20);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].key, 0x1B);
  EXPECT_EQ(keys[0].origin, KeyOrigin::kConsole);
  EXPECT_EQ(keys[1].key, 'h');
  EXPECT_EQ(keys[1].origin, KeyOrigin::kConsole);
  EXPECT_EQ(keys[2].key, 0x1B);
  EXPECT_EQ(keys[2].origin, KeyOrigin::kLine);
  EXPECT_EQ(keys[3].key, 'h');
  EXPECT_EQ(keys[3].origin, KeyOrigin::kLine);

  // Further output follows as it comes; a UTF-8 key arrives as its CP437 byte.
  door->terminal().SendToConsole("V\xB3");
  EXPECT_NE(PumpUntil(sysop, "V\u2502").find("V\u2502"), std::string::npos);
  keys.clear();
  ASSERT_EQ(::send(sysop, "\u00e9", 2, 0), 2);
  PumpUntil(sysop, "never", 20);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, 0x82);
  ::close(sysop);
}

TEST_F(AttachSocketTest, OneConsoleAtATime) {
  ASSERT_TRUE(StartDoor());
  door->terminal().SendToConsole("menu");
  int first = Connect(kName);
  ASSERT_NE(PumpUntil(first, "menu").find("menu"), std::string::npos);
  int second = Connect(kName);
  std::string refused = PumpUntil(second, "\n");
  EXPECT_EQ(refused, "-busy\n");
  char byte;
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0);  // closed
  ::close(second);
  // The first is still attached and served.
  door->terminal().SendToConsole("more");
  EXPECT_NE(PumpUntil(first, "more").find("more"), std::string::npos);
  ::close(first);
}

TEST_F(AttachSocketTest, DetachingOrDyingNeverDisturbsTheCaller) {
  ASSERT_TRUE(StartDoor());
  int sysop = Connect(kName);
  PumpUntil(sysop, "+\n");
  ::close(sysop);  // detached, or the attach process killed
  ASSERT_EQ(::send(line_[1], "Q", 1, 0), 1);
  PumpUntil(-1, "never", 10);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].origin, KeyOrigin::kLine);
  door->terminal().SendToLine("caller's screen");
  door->terminal().SendToConsole("\fscreen after the detach");
  door->terminal().Flush();
  char buffer[64];
  EXPECT_EQ(::recv(line_[1], buffer, sizeof buffer, MSG_DONTWAIT), 15);

  // Attaching again shows what came while nobody watched.
  int again = Connect(kName);
  EXPECT_NE(PumpUntil(again, "screen after the detach").find("screen after the detach"), std::string::npos);
  ::close(again);
}

TEST_F(AttachSocketTest, AStalledConsoleGetsARedrawNotABacklog) {
  ASSERT_TRUE(StartDoor());
  int sysop = Connect(kName);
  PumpUntil(sysop, "+\n");
  // The console reads nothing (a stopped attach process) while screens go by; the
  // door goes on at once, and the caller gets every byte.
  std::string screen = "\f" + std::string(1900, 'x') + "\r\n";
  size_t lineBytes = 0;
  char sink[65536];
  for (int i = 0; i < 400; ++i) {
    door->terminal().SendToConsole(screen);
    door->terminal().SendToLine(screen);
    door->terminal().Flush();
    ssize_t n;
    while ((n = ::recv(line_[1], sink, sizeof sink, MSG_DONTWAIT)) > 0) lineBytes += size_t(n);
  }
  door->terminal().SendToConsole("\fthe last screen");
  EXPECT_EQ(lineBytes, 400 * screen.size());
  std::string shown = PumpUntil(sysop, "the last screen", 2000);
  EXPECT_NE(shown.find("\030\033[0m\033[r\033[2J"), std::string::npos);  // cancel, then a redraw
  EXPECT_NE(shown.find("the last screen"), std::string::npos);
  EXPECT_LT(shown.size(), 400 * screen.size());
  ::close(sysop);
}

// Mode 0600 keeps other users out; the peer's uid is checked as well, for a socket
// somebody opened up by hand.
TEST_F(AttachSocketTest, AnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  struct passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ASSERT_TRUE(StartDoor());
  ASSERT_EQ(::chmod(kName, 0777), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  int reply[2];
  ASSERT_EQ(::pipe(reply), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kName);
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    char buffer[16];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) [[maybe_unused]]
      ssize_t w = ::write(reply[1], buffer, size_t(n));
    ::_exit(0);
  }
  ::close(reply[1]);
  std::string got = PumpUntil(reply[0], "\n");
  ::close(reply[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, "-user\n");
  EXPECT_FALSE(door->terminal().TakeConsoleAttached());
}

}  // namespace
