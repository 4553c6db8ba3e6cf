// Socket lines a host sets up for its doors: the door connecting back to a host
// that listens for it (-H host:port), and a socket the host names on the command
// line (-H n). The test is the host: it listens, accepts, types and reads.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::kPause;
using harness::Line;
using harness::Listener;
using harness::Play;
using harness::Step;
using harness::TempDir;
using testrec::Question;
using testrec::UserBytes;
using namespace std::literals;

// An answer with CP437 255 in it, which telnet would have to double.
Question Colours() {
  return {"Best colour?", {"Red", "Gr\xffy", "Blue"}, 3, {4, 2, 1}, 7, testrec::kOneLine | testrec::kAdd};
}

// DOOR32.SYS as a host that listens for its doors writes it: a socket, handle -1.
std::string ConnectBackDropFile(const std::string& name) {
  return harness::Door32Sys({.name = name, .commType = 2, .handle = -1});
}

// Where a telnet command (IAC and a command byte) or a doubled 0xFF is in bytes;
// npos when there is none.
size_t TelnetAt(std::string_view bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == '\xff' && uint8_t(bytes[i + 1]) >= 0xF0) return i;
  return std::string_view::npos;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(ConnectE2eTest, VoteOverAConnectBackLine) {
  TempDir dir;
  dir.Write("DOOR32.SYS", ConnectBackDropFile("Cora Connect"));
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  Listener host;
  Door door(dir);
  door.Start({"-NAD", "-H" + host.Address()}, Line::kConnectBack);
  ASSERT_TRUE(door.AcceptLine(host));
  // The answer's 0xFF comes as one byte, and one typed comes in as one; each of
  // CR LF, CR NUL and a lone LF is one Enter.
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "V"},
                          {"Gr\xffy", ""},
                          {"[A]dd your own response", "A\r\n"},
                          {"Please enter your new answer", "Te\xffl\r\n"},
                          {"PEOPLE WHO VOTED", ""},
                          {kPause, "\r\0"sv},
                          {"You have voted on all the questions", ""},
                          {kPause, "\n"},
                          {kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(TelnetAt(door.Sent()), std::string::npos) << "a telnet byte reached the host";
  EXPECT_NE(door.Sent().find("Te\xffl"), std::string::npos) << "the typed 0xFF was not echoed as it is";
  EXPECT_EQ(door.Stdout().find("Best colour?"), std::string::npos) << "the caller's screen went to stdout";

  Question voted = Colours();
  voted.lines.push_back("Te\xffl");
  voted.answerCount = 4;
  voted.votes = {4, 2, 1, 1};
  voted.voters = 8;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), voted.Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Cora Connect", {{0, testrec::kMark | 0x0008}}));
}

TEST(ConnectE2eTest, TelnetOnAConnectBackLineWhenAskedFor) {
  for (bool keyword : {false, true}) {
    SCOPED_TRACE(keyword ? "SocketTelnet Yes" : "-TELNET");
    TempDir dir;
    dir.Write("DOOR32.SYS", ConnectBackDropFile("Tess Telnet"));
    dir.Write("BALLOTRA.QST", Colours().Bytes());
    dir.Write("BALLOTRA.CFG", kNoExitDelay + (keyword ? "SocketTelnet Yes\r\n" : ""));
    Listener host;
    Door door(dir);
    std::vector<std::string> options{"-NAD", "-H" + host.Address()};
    if (!keyword) options.push_back("-TELNET");
    door.Start(options, Line::kConnectBack);
    ASSERT_TRUE(door.AcceptLine(host));
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    EXPECT_EQ(door.Sent().rfind("\xff\xfb\x01", 0), 0u) << "no WILL ECHO first";
    door.Type("V");
    ASSERT_TRUE(door.WaitFor("Gr\xff\xffy"));
    door.Type("1\r\0"sv);
    ASSERT_TRUE(Play(door, {{kPause, "\r\0"sv}, {kPause, "\r\0"sv}, {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Tess Telnet", {{0, 0x0001}}));
  }
}

// A host whose pty library reads every pty it starts and drops the bytes: the
// door's standard output is a pty that is always read and never seen. The sysop's
// console is the node's socket from the start, and the pty keeps the host's modes.
TEST(ConnectE2eTest, AConnectBackDoorOnAPtyServesItsConsoleOnTheSocket) {
  TempDir dir;
  dir.Write("DOOR32.SYS", ConnectBackDropFile("Cora Connect"));
  Listener host;
  Door door(dir);
  door.Start({"-NAD", "-H" + host.Address()}, Line::kConnectBackOnPty);
  ASSERT_TRUE(door.AcceptLine(host));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(dir.WaitForSocket("ballotra-node2.sock", 2000));
  std::optional<termios> modes = door.LineModes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(modes->c_lflag & ICANON) << "the pty was made raw";
  EXPECT_TRUE(modes->c_lflag & ECHO) << "the pty was made raw";

  Door sysop(dir);
  sysop.StartProgram(BALLOTRA_BINARY, {"attach", "2", dir.Path()}, Line::kPty);
  ASSERT_TRUE(sysop.WaitFor(kMenuPrompt));
  ASSERT_TRUE(sysop.WaitFor("Lvl 50"));  // the status line
  sysop.Type("\033h");
  EXPECT_EQ(door.Wait(), 2);
  EXPECT_EQ(sysop.Wait(), 0);
  EXPECT_EQ(door.Stdout(), "") << "the pty was sent the console";
  EXPECT_FALSE(dir.Exists("ballotra-node2.sock"));
}

// -CONSOLE keeps today's console on such a pty: the terminal, raw while it serves,
// and no socket.
TEST(ConnectE2eTest, ConsoleOptionKeepsTheTerminalOfAConnectBackDoor) {
  TempDir dir;
  dir.Write("DOOR32.SYS", ConnectBackDropFile("Cora Connect"));
  Listener host;
  Door door(dir);
  door.Start({"-NAD", "-CONSOLE", "-H" + host.Address()}, Line::kConnectBackOnPty);
  ASSERT_TRUE(door.AcceptLine(host));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  ASSERT_TRUE(door.WaitForStdout("Lvl 50"));
  ASSERT_TRUE(door.WaitForStdout(kMenuPrompt));
  EXPECT_FALSE(dir.Exists("ballotra-node2.sock"));
  std::optional<termios> modes = door.LineModes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_FALSE(modes->c_lflag & ICANON);

  Door sysop(dir);
  sysop.StartProgram(BALLOTRA_BINARY, {"attach", "2", dir.Path()}, Line::kPty);
  EXPECT_EQ(sysop.Wait(), 1);
  EXPECT_NE(sysop.Stderr().find("no door serves node 2 here"), std::string::npos) << sysop.Stderr();
  door.TypeOnConsole("\033h");
  EXPECT_EQ(door.Wait(), 2);
  modes = door.LineModes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(modes->c_lflag & ICANON) << "the pty's modes did not come back";
}

TEST(ConnectE2eTest, ConnectThatFailsEndsTheDoorWithOneLine) {
  {
    // Nobody listens: refused at once.
    TempDir dir;
    dir.Write("DOOR32.SYS", ConnectBackDropFile("Nobody Home"));
    std::string address;
    {
      Listener gone;
      address = gone.Address();
    }
    Door door(dir);
    auto start = std::chrono::steady_clock::now();
    door.Start({"-NAD", "-H" + address}, Line::kConnectBack);
    EXPECT_EQ(door.Wait(3000), 0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(door.Stdout(), "BaLlOtRa: Unable to connect to " + address + ": Connection refused.\n");
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"DOOR32.SYS"});
  }
  {
    // A host too busy to answer, and the host hanging up meanwhile: the hang-up
    // signal ends the wait, well before the connect's own time runs out.
    TempDir dir;
    dir.Write("DOOR32.SYS", ConnectBackDropFile("Busy Host"));
    Listener host(0);
    int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(queued, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(host.Fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), length), 0);  // fills the queue
    Door door(dir);
    door.Start({"-NAD", "-H" + host.Address()}, Line::kConnectBack);
    usleep(300'000);  // the door is in its connect by now
    auto start = std::chrono::steady_clock::now();
    kill(door.Pid(), SIGHUP);
    EXPECT_EQ(door.Wait(3000), 0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(door.Stdout(), "BaLlOtRa: Unable to connect to " + host.Address() + ": hang-up signal.\n");
    close(queued);
  }
}

TEST(ConnectE2eTest, SocketNamedOnTheCommandLine) {
  const std::string handle = "-H" + std::to_string(harness::kSocketFd);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool telnet;
  } cases[] = {
      {"telnet, as an inherited socket speaks", {"-NAD", handle}, true},
      {"-RAW", {"-NAD", handle, "-RAW"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // DOOR.SYS alone would put the caller on standard input and output.
    dir.Write("DOOR.SYS", harness::DoorSys({.name = "Sid Socket"}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("BALLOTRA.QST", Colours().Bytes());
    Door door(dir);
    door.Start(c.options, Line::kSocket);
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    EXPECT_EQ(door.Sent().rfind("\xff\xfb\x01", 0) == 0, c.telnet);
    door.Type("V");
    ASSERT_TRUE(door.WaitFor(c.telnet ? "Gr\xff\xffy" : "Gr\xffy"));
    if (!c.telnet) {
      EXPECT_EQ(TelnetAt(door.Sent()), std::string::npos);
    }
    door.Type("2\r");
    ASSERT_TRUE(Play(door, {{kPause, "\r"}, {kPause, "\r"}, {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Stdout(), "");
    EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Sid Socket", {{0, 0x0002}}));
  }

  // A descriptor that is no socket ends the door before anything is sent.
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  Door door(dir);
  door.Start({"-NAD", "-H9"}, Line::kPipe);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Stdout(), "BaLlOtRa: No socket at handle 9 for -H.\n");
}

}  // namespace
