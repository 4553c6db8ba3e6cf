// The sysop's console of a headless door, as a sysop meets it: the real door with a
// socket as the caller's line and no terminal, and `ballotra attach` on a pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kNoExitDelay;
using harness::Line;
using harness::TempDir;

constexpr char kSocketName[] = "ballotra-node2.sock";
// The menu of level 50 (Jane Doe's), with line characters of code page 437.
constexpr char kMenuFile[] = "\xC4\xC4 Poll menu \xC4\xC4\r\n";
constexpr char kMenuOnConsole[] = "\u2500\u2500 Poll menu \u2500\u2500";

// Who a planted listener makes the socket belong to. The test can be another user
// only as root, and then only by dropping to uid 65534 in a child.
enum class Owner {
  kOurs,
  kFileNobodys,      // the file given to 65534, the listener ours
  kListenerNobodys,  // the file ours, listened on by 65534
  kNobodys,          // bound and listened on by 65534 in a shared directory
};
constexpr uid_t kNobody = 65534;

// A listener at the console socket's name in a child, that answers as a door does
// and then sends its pieces a moment apart, so that they arrive as several reads.
// It reads what comes back until the other end closes or falls quiet for a while.
class PlantedListener {
 public:
  PlantedListener(const TempDir& dir, Owner owner, const std::vector<std::string>& pieces) {
    int ready[2], report[2], stop[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    const std::string path = dir.PathOf(kSocketName);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(report[0]);
      ::close(stop[1]);
      Serve(path, owner, pieces, ready[1], report[1], stop[0]);
    }
    ::close(ready[1]);
    ::close(report[1]);
    ::close(stop[0]);
    report_ = report[0];
    stop_ = stop[1];
    char c = 0;
    struct pollfd p = {ready[0], POLLIN, 0};
    ready_ = ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 'L';
    ::close(ready[0]);
  }

  ~PlantedListener() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
    if (stop_ >= 0) ::close(stop_);
  }

  bool Ready() const { return ready_; }

  // Once the attach process has ended: every byte it sent to the listener.
  std::string Received() {
    if (child_ < 0) return "";
    ::close(stop_);  // a listener still waiting for a connection gives up
    stop_ = -1;
    std::string got;
    char buffer[256];
    for (;;) {
      struct pollfd p = {report_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) break;
      ssize_t n = ::read(report_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
    return got;
  }

 private:
  [[noreturn]] static void Serve(const std::string& path, Owner owner, const std::vector<std::string>& pieces,
                                 int ready, int report, int stop) {
    auto becomeNobody = [] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    };
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (owner == Owner::kNobodys) becomeNobody();
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    if (owner == Owner::kFileNobodys && ::chown(path.c_str(), kNobody, kNobody) != 0) ::_exit(4);
    if (::chmod(path.c_str(), 0777) != 0) ::_exit(5);
    // The peer's credentials are those of the process that called listen().
    if (owner == Owner::kListenerNobodys) becomeNobody();
    if (::listen(fd, 1) != 0 || ::write(ready, "L", 1) != 1) ::_exit(6);
    struct pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(waits, 2, 10000) != 1 || !(waits[0].revents & POLLIN)) ::_exit(0);
    int peer = ::accept(fd, nullptr, nullptr);
    if (peer < 0) ::_exit(7);
    for (const std::string& piece : pieces) {
      if (::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      ::usleep(30'000);
    }
    char buffer[256];
    for (;;) {
      struct pollfd p = {peer, POLLIN, 0};
      if (::poll(&p, 1, 500) != 1) break;
      ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n <= 0 || ::write(report, buffer, size_t(n)) != n) break;
    }
    ::_exit(0);
  }

  pid_t child_ = -1;
  int report_ = -1, stop_ = -1;
  bool ready_ = false;
};

// What a hostile listener sends the sysop's terminal: a title, a clipboard write
// and two reports it would answer as the sysop's keys, with a sequence cut
// between two reads.
const std::vector<std::string> kHostile = {
    "+\n",
    "Hello \033[1;33mWorld\033[0m\r\n\033]52;c;cm0gLXJm",
    "IH4K\a\033]0;PWN\a\033[6",
    "n\033[21t\033P$qm\033\\done \u2500\r\n",
};

class AttachE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("DOOR32.SYS", harness::Door32Sys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("MM50.ASC", kMenuFile);
  }

  // A door on node 2 at its menu, its console socket in place.
  void StartDoor(Door& d) {
    d.Start({"-NAD"}, Line::kSocket);
    ASSERT_TRUE(d.WaitFor("Poll menu"));
    ASSERT_TRUE(dir.WaitForSocket(kSocketName, 2000));
  }

  std::unique_ptr<Door> Attach() {
    auto sysop = std::make_unique<Door>(dir);
    sysop->StartProgram(BALLOTRA_BINARY, {"attach", "2", dir.Path()}, Line::kPty);
    return sysop;
  }

  TempDir dir;
  Door door{dir};
};

TEST_F(AttachE2eTest, ASysopSeesTheScreenTypesDetachesAndComesBack) {
  StartDoor(door);
  auto sysop = Attach();
  // The screen as it is now, in UTF-8.
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));

  // The sysop's key that is no sysop key types as the caller's: V on an empty
  // question file says so on both screens.
  sysop->Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
  ASSERT_TRUE(sysop->WaitFor("Press [ENTER]"));
  sysop->Type("\r");
  ASSERT_TRUE(door.WaitFor("Poll menu"));
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));

  // Ctrl-] detaches; the terminal gets its modes back and a word.
  sysop->Type("\x1d");
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_NE(sysop->Sent().find("Detached from node 2."), std::string::npos);

  // The caller goes on as before.
  door.Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));

  // Attaching again shows what happened meanwhile; killing the attach process
  // leaves the caller alone.
  auto again = Attach();
  ASSERT_TRUE(again->WaitFor("Press [ENTER]"));
  ::kill(again->Pid(), SIGKILL);
  EXPECT_EQ(again->Wait(), 128 + SIGKILL);
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Poll menu"));

  // A third attach after the dead one works; the session's end ends it too.
  auto third = Attach();
  ASSERT_TRUE(third->WaitFor(kMenuOnConsole));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(third->Wait(), 0);
  EXPECT_NE(third->Sent().find("The session has ended on node 2."), std::string::npos);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

TEST_F(AttachE2eTest, ASecondConsoleIsRefused) {
  StartDoor(door);
  auto first = Attach();
  ASSERT_TRUE(first->WaitFor(kMenuOnConsole));
  auto second = Attach();
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("another console is attached to node 2"), std::string::npos) << second->Stderr();
  // The first one is still the sysop's.
  first->Type("V");
  ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
  first->Type("\x1d");
  EXPECT_EQ(first->Wait(), 0);
  door.Type("\rQ");
  EXPECT_EQ(door.Wait(), 0);
}

TEST_F(AttachE2eTest, NoDoorNoConsole) {
  auto sysop = Attach();
  EXPECT_EQ(sysop->Wait(), 1);
  EXPECT_EQ(sysop->Stderr(), "ballotra attach: no door serves node 2 here (no console socket)\n");
}

// A command line attach cannot mean anything by is a usage error, exit 2, told
// before any socket is looked at: even with a door on the node nothing attaches.
TEST_F(AttachE2eTest, UsageErrorsEndWithTwo) {
  StartDoor(door);
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"attach"}, "no node given"},
      {{"attach", "0"}, "0 is not a node number from 1 to 65535"},
      {{"attach", "65536"}, "65536 is not a node number from 1 to 65535"},
      {{"attach", "2x"}, "2x is not a node number from 1 to 65535"},
      {{"attach", "-1"}, "-1 is not a node number from 1 to 65535"},
      {{"attach", "-f", "2"}, "unknown option -f"},
      {{"attach", "2", dir.Path(), "extra"}, "too many arguments: extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Door sysop(dir);
    sysop.StartProgram(BALLOTRA_BINARY, c.args, Line::kPipe);
    EXPECT_EQ(sysop.Wait(), 2);
    EXPECT_EQ(sysop.Sent(), "");
    EXPECT_EQ(sysop.Stderr(), "ballotra attach: " + c.problem + "\nUsage: ballotra attach NODE [DIRECTORY]\n");
  }
  // The console is still free for the sysop.
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  sysop->Type("\x1d");
  EXPECT_EQ(sysop->Wait(), 0);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

// A command line that names no node, or a directory that is not there, is refused
// on standard error with status 1, the terminal untouched.
TEST_F(AttachE2eTest, AMistypedCommandIsRefused) {
  constexpr char kUsage[] = "Usage: ballotra attach NODE [DIRECTORY]\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int code;
  } cases[] = {
      {{"attach"}, std::string("ballotra attach: no node given\n") + kUsage, 2},
      {{"attach", "0"}, std::string("ballotra attach: 0 is not a node number from 1 to 65535\n") + kUsage, 2},
      {{"ATTACH", "two"}, std::string("ballotra attach: two is not a node number from 1 to 65535\n") + kUsage, 2},
      {{"attach", "65536"}, std::string("ballotra attach: 65536 is not a node number from 1 to 65535\n") + kUsage, 2},
      {{"attach", "2", ".", "more"}, std::string("ballotra attach: too many arguments: more\n") + kUsage, 2},
      {{"attach", "2", "/nonexistent/doors"}, "ballotra attach: cannot enter the door's directory\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    Door sysop(dir);
    sysop.StartProgram(BALLOTRA_BINARY, c.args, Line::kPty);
    EXPECT_EQ(sysop.Wait(), c.code);
    EXPECT_EQ(sysop.Stderr(), c.err);
    EXPECT_EQ(sysop.Sent(), "");
  }
}

// Whatever else holds the socket's name is left alone, and the caller is served
// without a console; a socket a killed door left is taken over.
TEST_F(AttachE2eTest, APlantedNameIsRefusedAndAStaleSocketReclaimed) {
  struct Case {
    const char* what;
    bool link;
  } cases[] = {{"a regular file", false}, {"a symbolic link", true}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir.PathOf(kSocketName));
    dir.Write("target", "the sysop's file");
    if (c.link)
      std::filesystem::create_symlink("target", dir.PathOf(kSocketName));
    else
      dir.Write(kSocketName, "the sysop's file");
    Door d(dir);
    d.Start({"-NAD"}, Line::kSocket);
    ASSERT_TRUE(d.WaitFor("Poll menu")) << c.what;
    auto sysop = Attach();
    EXPECT_EQ(sysop->Wait(), 1) << c.what;
    EXPECT_NE(sysop->Stderr().find("no console socket"), std::string::npos) << c.what << ": " << sysop->Stderr();
    d.Type("Q");
    EXPECT_EQ(d.Wait(), 0) << c.what;
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.PathOf(kSocketName))), c.link);
    EXPECT_EQ(dir.Read(kSocketName), "the sysop's file") << c.what;
    EXPECT_EQ(dir.Read("target"), "the sysop's file") << c.what;
  }
  std::filesystem::remove(dir.PathOf(kSocketName));

  // A BBS that kills the door's process group leaves the socket behind.
  {
    Door killed(dir);
    StartDoor(killed);
    ::kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(dir.IsSocket(kSocketName));
  auto late = Attach();
  EXPECT_EQ(late->Wait(), 1);
  EXPECT_NE(late->Stderr().find("stale"), std::string::npos) << late->Stderr();

  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

// What the sysop's keys do reaches a headless door through the socket as well: the
// status line on arrival, a chat both ways, and Alt+H ending the call with 2.
TEST_F(AttachE2eTest, TheSysopChatsAndHangsUpThroughTheSocket) {
  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  ASSERT_TRUE(sysop->WaitFor("Jane Doe"));  // the status line
  ASSERT_TRUE(sysop->WaitFor("Time 45"));

  sysop->Type("\033c");
  ASSERT_TRUE(door.WaitFor("placed you in chat mode"));
  sysop->Type("Hello");
  ASSERT_TRUE(door.WaitFor("Hello"));
  door.Type("Hi there");
  ASSERT_TRUE(sysop->WaitFor("Hi there"));
  sysop->Type("\033c");
  ASSERT_TRUE(door.WaitFor("Chat mode ended."));

  sysop->Type("\033h");
  EXPECT_EQ(door.Wait(), 2);
  EXPECT_EQ(sysop->Wait(), 0);
  EXPECT_FALSE(dir.Exists(kSocketName));
}

// The caller typing the same bytes does nothing of the sysop's (letters that are no
// menu key, so the menu takes none of them either).
TEST_F(AttachE2eTest, TheCallersEscapeSequencesAreOnlyHisTyping) {
  StartDoor(door);
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor(kMenuOnConsole));
  door.Type("\033h\033l\033j\033k");
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("chat mode"), std::string::npos);
  EXPECT_EQ(sysop->Wait(), 0);
}

// The socket of another user is refused before anything of it is shown or any
// key is sent: its file, its listener, or both, as another user planting it in a
// shared directory makes them.
TEST_F(AttachE2eTest, ASocketOfAnotherUserIsRefusedUnseen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a socket another user's";
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  struct Case {
    const char* what;
    Owner owner;
  } cases[] = {
      {"the file another user's", Owner::kFileNobodys},
      {"the listener another user", Owner::kListenerNobodys},
      {"both another user's", Owner::kNobodys},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.PathOf(kSocketName));
    PlantedListener planted(dir, c.owner, kHostile);
    ASSERT_TRUE(planted.Ready()) << c.what;
    auto sysop = Attach();
    // Keys until it ends, some of them surely after it would have made its terminal raw.
    for (int i = 0; i < 40 && sysop->Running(); ++i) sysop->Type("k", 25);
    EXPECT_EQ(sysop->Wait(), 1) << c.what;
    EXPECT_EQ(sysop->Stderr(), "ballotra attach: node 2: the console socket belongs to another user\n") << c.what;
    EXPECT_EQ(sysop->Sent().find("Hello"), std::string::npos) << c.what;
    EXPECT_EQ(sysop->Sent().find('\033'), std::string::npos) << c.what;
    EXPECT_EQ(planted.Received(), "") << c.what;
  }
}

// A console socket of the sysop's own user that says more than a screen shows:
// the text and colours reach the terminal, what reaches outside the screen does not.
TEST_F(AttachE2eTest, OnlyTheScreenReachesTheSysopsTerminal) {
  PlantedListener planted(dir, Owner::kOurs, kHostile);
  ASSERT_TRUE(planted.Ready());
  auto sysop = Attach();
  ASSERT_TRUE(sysop->WaitFor("done \u2500\r\n"));
  EXPECT_EQ(sysop->Wait(), 0);
  const std::string& shown = sysop->Sent();
  EXPECT_NE(shown.find("Hello \033[1;33mWorld\033[0m\r\n"), std::string::npos);
  EXPECT_NE(shown.find("The session has ended on node 2."), std::string::npos);
  for (const char* reaching : {"\033]", "PWN", "cm0g", "IH4K", "\033[6n", "\033[21t", "\033P", "$qm"})
    EXPECT_EQ(shown.find(reaching), std::string::npos) << reaching;
}

// A listener of the sysop's own at the name that does not speak the door's side:
// it answers no first line, or another one. Nothing is shown and no key sent.
TEST_F(AttachE2eTest, AListenerThatIsNoDoorDoesNotAnswer) {
  for (const std::vector<std::string>& pieces : {std::vector<std::string>{}, {"hello\n", "more"}}) {
    SCOPED_TRACE(pieces.empty() ? "silent" : "another first line");
    PlantedListener planted(dir, Owner::kOurs, pieces);
    ASSERT_TRUE(planted.Ready());
    auto sysop = Attach();
    EXPECT_EQ(sysop->Wait(15000), 1);
    EXPECT_EQ(sysop->Stderr(), "ballotra attach: node 2 does not answer\n");
    EXPECT_EQ(sysop->Sent(), "");
    EXPECT_EQ(planted.Received(), "");
    std::filesystem::remove(dir.PathOf(kSocketName));
  }
}

}  // namespace
