// Runs the real ballotra binary as a BBS would: in a fresh working directory, with
// a controlled environment, over pipes, a pty or an inherited socket, and lets a
// test type keys and read what the door sent.
//
//   harness::TempDir dir;
//   dir.Write("DOOR.SYS", harness::DoorSys({}));
//   harness::Door door(dir);
//   door.Start({"-NAD"}, harness::Line::kPipe);
//   ASSERT_TRUE(door.WaitFor("Press [ENTER]"));
//   door.Type("\r");
//   EXPECT_EQ(door.Wait(), 0);
//
// Every wait gives up after a timeout (10 s by default) and fails the test instead
// of hanging; a door still running at destruction is killed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <initializer_list>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace harness {

// A temporary working directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> Read(std::string_view name) const;  // nullopt when missing
  bool Exists(std::string_view name) const;
  // A socket itself, not a link to one (the door's console socket).
  bool IsSocket(std::string_view name) const;
  // Waits until IsSocket(name); false after the timeout.
  bool WaitForSocket(std::string_view name, int timeoutMs) const;
  std::vector<std::string> Files() const;  // names of the entries, sorted

 private:
  std::string path_;
};

// How the door's line reaches the test.
enum class Line {
  kPipe,    // the door's stdin and stdout are pipes
  kPty,     // the door's stdin and stdout are a pty slave, its controlling terminal
  kSocket,  // a socketpair end inherited at kSocketFd; stdin/stdout are pipes too
  // The caller on a socketpair end at kSocketFd, and the door's stdin and stdout a
  // pty slave, its controlling terminal: the sysop's console (TypeOnConsole,
  // WaitForStdout).
  kSocketAndConsole,
  kSerial,  // a SerialCable: the door opens its port; stdin/stdout are pipes too
  // The door connects to a Listener of the test (-H), as under a host that listens
  // for its doors: stdin/stdout are pipes, and AcceptLine makes the connection the line.
  kConnectBack,
  // kConnectBack with the door's stdin and stdout a pty slave, its controlling
  // terminal, as a host's pty library starts it: TypeOnConsole, WaitForStdout,
  // LineModes (the pty's).
  kConnectBackOnPty,
};

// A TCP listener on 127.0.0.1 at a free port, closed at destruction: the host's
// side of a connect-back line, or where a telnet client the test starts connects.
class Listener {
 public:
  // backlog 0 with one connection queued and never accepted leaves the next
  // connect unanswered, as a host that is gone or too busy.
  explicit Listener(int backlog = 4);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int Fd() const { return fd_; }
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }  // for -H
  // Waits for a connection and accepts it: its descriptor, or -1 with a test
  // failure when none comes within the timeout.
  int Accept(int timeoutMs = 10000) const;
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The descriptor at which a kSocket door inherits its end of the line; DOOR32.SYS
// line 2 names it.
constexpr int kSocketFd = 7;

// Drop files in the published layouts, CR LF line ends. Defaults: the caller Jane
// Doe, alias Jaydee, level 50, 45 minutes, ANSI, node 2, remote.
struct Caller {
  std::string name = "Jane Doe";
  std::string alias = "Jaydee";
  int security = 50;
  int minutes = 45;
  std::string graphics = "GR";  // DOOR.SYS line 20: GR, NG, RIP
  int emulation = 1;            // DOOR32.SYS line 10: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP
  int node = 2;
  std::string port = "COM1:";  // DOOR.SYS line 1; COM0: is local
  int commType = 2;            // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet
  int handle = kSocketFd;      // DOOR32.SYS line 2
  std::string sysop = "Sam Sysop";
};
std::string DoorSys(const Caller& caller);
std::string Door32Sys(const Caller& caller);

// The wall clock in seconds as the door reads it (CLOCK_REALTIME). std::time() may
// read a coarser clock that lags it by a tick, so bounds taken with it can miss a
// time the door stamped at a second's edge.
int64_t NowSeconds();

// A null-modem cable of two ptys joined by socat: the door opens DoorEnd() as its
// serial port, the test is the caller at the other end. Either side closing its end
// ends socat, so the other side sees the line drop as over a modem. Tests skip
// when socat is not installed (Available() false, Missing() says so).
class SerialCable {
 public:
  explicit SerialCable(const TempDir& dir);
  ~SerialCable();
  SerialCable(const SerialCable&) = delete;
  SerialCable& operator=(const SerialCable&) = delete;

  bool Available() const { return caller_ >= 0; }
  std::string Missing() const { return missing_; }
  const std::string& DoorEnd() const { return doorEnd_; }

 private:
  friend class Door;
  pid_t socat_ = -1;
  int caller_ = -1;  // the caller's end, handed to the Door that starts on it
  std::string doorEnd_, missing_;
};

class Door {
 public:
  explicit Door(const TempDir& dir);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Before Start: the program runs as a user whom permission bits bind, as a
  // BBS's door user is: the test's own user, or nobody (65534) when the tests run
  // as root. The test makes the directory reachable for it (0777, say).
  void Unprivileged() { unprivileged_ = true; }
  static constexpr uid_t kNobody = 65534;

  // Starts the binary with the options. env adds variables to the fixed
  // environment (PATH, HOME, TERM=ansi, LANG=C, LC_ALL=C; nothing else).
  void Start(const std::vector<std::string>& options, Line line = Line::kPipe,
             const std::map<std::string, std::string>& env = {});
  // The door on a socket the test connected elsewhere (a real telnet client over
  // TCP, say); it inherits socket at kSocketFd, and the test's Door has no line.
  void StartOnSocket(const std::vector<std::string>& options, int socket,
                     const std::map<std::string, std::string>& env = {});
  // The door with its stdin and stdout on pipes and the test as the caller on the
  // cable's other end; the door is to open cable.DoorEnd() (SerialDevice).
  void StartOnSerial(const std::vector<std::string>& options, SerialCable& cable,
                     const std::map<std::string, std::string>& env = {});
  // Another program in the same way, e.g. a telnet client on a pty.
  void StartProgram(const std::string& path, const std::vector<std::string>& args, Line line,
                    const std::map<std::string, std::string>& env = {});

  // A kConnectBack door: accepts its connection on listener and makes it the line.
  // False, with a test failure, when the door ends or the timeout passes first.
  bool AcceptLine(const Listener& listener, int timeoutMs = 10000);

  // Sends keys on the line one byte at a time, gapMs apart.
  void Type(std::string_view keys, int gapMs = 2);
  // Keys on the sysop's console (kSocketAndConsole, kConnectBackOnPty), all in one
  // write as a terminal sends a key's sequence.
  void TypeOnConsole(std::string_view keys);

  // Reads until text is among the bytes the door sent on the line after the end of
  // the previous match (or the last Take), and moves past it. False, with a test
  // failure, when the door ends or the timeout passes first.
  bool WaitFor(std::string_view text, int timeoutMs = 10000);
  // The same on standard output (the same stream as the line for kPipe).
  bool WaitForStdout(std::string_view text, int timeoutMs = 10000);

  // Waits for the door to end and returns its exit code (128 + signal when killed);
  // -1, with a test failure and the door killed, after the timeout.
  int Wait(int timeoutMs = 10000);
  bool Running();

  // Carrier loss: closes the test's side of the line (both directions).
  void CloseLine();
  // A kPipe door's standard input at its end, as from /dev/null (what cron and
  // most schedulers give); its output is still read.
  void CloseInput();
  // A kPty line from now on turns each LF the door sends into CR LF, as hosts
  // that put their own output processing on the pty do (OPOST and ONLCR set on
  // it after the door made it raw). False on any other line.
  bool HostTurnsLfIntoCrLf();
  // While false, standard output is left unread, as a BBS that never reads the pty
  // it gave the door; its bytes wait in the pty until reading goes on.
  void ReadStdout(bool read) { readStdout_ = read; }
  // While false, the line is left unread: a caller who stops reading (the door's
  // output waits in the pipe or the socket).
  void ReadLine(bool read) { readLine_ = read; }
  // Reads at most that many bytes of standard output that are there now, whether
  // reading is on or not: a console that reads slowly.
  void ReadStdoutNow(size_t most);

  // All bytes sent so far on the line, standard output and standard error.
  const std::string& Sent() const { return line_.data; }
  const std::string& Stdout() const;
  const std::string& Stderr() const { return err_.data; }
  // The line bytes since the last Take, and forgets them for later WaitFor calls.
  std::string Take();

  pid_t Pid() const { return pid_; }

  // A kPty line's terminal modes (a kConnectBackOnPty door's pty's) as the program
  // left them; they outlive its exit, not CloseLine.
  std::optional<termios> LineModes() const;

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    size_t mark = 0;  // WaitFor looks from here
  };
  void Launch(const std::string& path, const std::vector<std::string>& args, Line line,
              const std::map<std::string, std::string>& env, int inheritSocket, int serialCaller = -1);
  bool WaitIn(Stream& stream, std::string_view text, int timeoutMs, const char* what);
  void Pump(int timeoutMs);
  bool Reap(int options);
  void CloseAll();

  const TempDir& dir_;
  Line lineKind_ = Line::kPipe;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  int input_ = -1;     // the test writes keys here
  int keyboard_ = -1;  // a kSocket door's silent stdin, a kSocketAndConsole door's console
  int modes_ = -1;     // a kPty line's master, kept open after the door's end for LineModes
  size_t taken_ = 0;
  bool readStdout_ = true;
  bool readLine_ = true;
  bool unprivileged_ = false;
  Stream line_, out_, err_;
};

// A BALLOTRA.CFG line for the sessions that are not about the door's last texts:
// without it every end that leaves the caller on the line waits ExitDelay's 2 s.
inline const std::string kNoExitDelay = "ExitDelay 0\r\n";

// The door's prompts that most dialogue tests wait for.
inline constexpr char kMenuPrompt[] = "Enter yer choice >";
inline constexpr char kPause[] = "Press [ENTER] to continue.";

// A text the door sends, and the keys typed once it has come (none when empty).
struct Step {
  std::string_view cue;
  std::string_view keys;
};

// Plays the steps in turn; fails at the first cue that does not come.
inline ::testing::AssertionResult Play(Door& door, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    if (!door.WaitFor(step.cue)) return ::testing::AssertionFailure() << "no \"" << step.cue << "\"";
    if (!step.keys.empty()) door.Type(step.keys);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace harness
