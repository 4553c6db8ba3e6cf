/*
 * Exercises the door's start against a fake platform: each test puts drop files, configuration
 * text, environment variables and command-line fields in place, runs KitInit, then reads back
 * kitControl and what the fake recorded about the line, the console and the process output.
 * Everything passes through the global kitControl and the fixture's fake, so settings must be made
 * before KitInit, and a test with several cases resets between them. Starts that end the process
 * arrive as a thrown kit::ExitCalled, which lets a test check the exit code and the message. Real
 * pseudo-terminals, sockets and pipes are opened where the start looks at what kind of descriptor
 * it was given.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "testing/kit_test.h"

namespace {

// The weekday matters: the configuration in the tests gives Monday and Tuesday different paging
// hours, and Monday's must be picked. The first number is midnight, and 12 * 3600 = 43200 seconds
// bring it to noon.
constexpr int64_t kMondayNoon = 1699833600 + 12 * 3600;  // 13 November 2023, UTC

const char* const kDoorSys =
    "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nJane Doe\r\nSpringfield\r\n\r\n\r\n\r\n"
    "50\r\n12\r\n03/13/24\r\n2700\r\n45\r\nGR\r\n24\r\nN\r\n1\r\n1\r\n12/31/99\r\n7\r\nZ\r\n0\r\n3\r\n0\r\n"
    "1024\r\n01/01/80\r\nC:\\BBS\\DATA\\\r\nC:\\BBS\\GEN\\\r\nSam Sysop\r\nJaydee\r\n";

// KitInit in the fake platform's private directory, with an environment that names
// no BBS directory and no TASK, and the kit as a fresh process has it.
class KitStart : public kit::KitTest {
 protected:
  KitStart() : KitTest(kit::LineKind::kNone) {}
  void SetUp() override {
    // The base set-up comes first, since the lines after it change the kit state and the fake that
    // it prepares.
    KitTest::SetUp();
    kitControl.initialised = false;  // these tests start the kit themselves
    // The odd capitals show two uses of the name: fatal messages print it as it stands, while the
    // console socket's name has it in lower case.
    std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", "BaLlOtRa");
    fake.SetNow(kMondayNoon);
    dir_ = fake.Dir();
  }
  void Write(const char* name, const std::string& text) { fake.PutFile(name, text); }
  // Only arranges the reading: KitInit calls the reader itself, after the default texts and before
  // TASK and the drop file. Call this before KitInit.
  void UseConfig(const std::string& text) {
    Write("POLL.CFG", text);
    kitControl.configReader = KitConfigReader;
    std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "POLL.CFG");
  }
  // KitInit that ends the process: the exit code and what went to standard output.
  std::pair<int, std::string> InitExpectingExit() {
    // The fake's output accumulates over a test, so the length beforehand marks where this start's
    // own text begins. That lets one test call this twice.
    const size_t before = fake.ProcessOutput().size();
    // Stays -1 when KitInit returns normally, so a start that wrongly succeeds cannot pass for
    // exit code 0.
    int code = -1;
    try {
      KitInit();
    } catch (const kit::ExitCalled& e) {
      // The exception unwinds through KitInit, whose local guard clears the starting flag on the
      // way. Without that, a second start in the same test would return at once and do nothing.
      code = e.code;
    }
    return {code, fake.ProcessOutput().substr(before)};
  }

  std::string dir_;
};

// The configuration is read before the drop file, so a fatal error there leaves the caller's name
// empty although a good DOOR.SYS lies ready. The process exit code is 0; the failure shows in
// errorCode and the message.
TEST_F(KitStart, MissingNamedConfigurationEndsBeforeTheDropFile) {
  Write("DOOR.SYS", kDoorSys);
  kitControl.configReader = KitConfigReader;
  std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "NONE.CFG");
  auto [code, out] = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: Unable to access configuration file.\n");
  EXPECT_EQ(kitControl.errorCode, 4);
  EXPECT_STREQ(kitControl.callerName, "");
  EXPECT_FALSE(kitControl.initialised);
  EXPECT_EQ(fake.LineOutput(), "");
}

// Held-back values are applied after the drop file, which is why SysopName beats Sam Sysop. Paging
// hours become minutes after midnight: 9:30 is 9 * 60 + 30 = 570 and 17:00 is 1020. The cap of 30
// on the drop file's 45 minutes leaves timeLeft 30 and timeCutOff 15.
TEST_F(KitStart, RemoteSessionFromTheDropFileWithHeldBackValues) {
  Write("DOOR.SYS", kDoorSys);
  UseConfig(
      "SysopName The Real Sysop\nSystemName Poll Board\nInactivityTimeout 60\nPageDuration 30\n"
      "MondayPagingHours 9:30 17:00\nTuesdayPagingHours 1:00 2:00\nMaximumDoorTime 30\nLockedBPS 115200\n");
  KitInit();
  EXPECT_TRUE(kitControl.initialised);
  EXPECT_STREQ(kitControl.callerName, "Jane Doe");
  EXPECT_STREQ(kitControl.sysopName, "The Real Sysop");
  EXPECT_STREQ(kitControl.systemName, "Poll Board");
  EXPECT_EQ(kitControl.inactivityTimeout, 60);
  EXPECT_EQ(kitControl.pageDuration, 30);
  EXPECT_EQ(kitControl.pagingStart, 570);
  EXPECT_EQ(kitControl.pagingEnd, 1020);
  EXPECT_EQ(kitControl.timeLeft, 30);
  EXPECT_EQ(kitControl.timeCutOff, 15);
  EXPECT_EQ(kitControl.baudRate, 115200u);
  EXPECT_EQ(fake.Kind(), kit::LineKind::kStdio);
}

// An InactivityTimeout of 0 does not switch the timeout off here; the default of 200 stands. The
// default paging hours are 8:00 (480) to 22:00 (1320), and without LockedBPS or MaximumDoorTime
// the drop file's rate and minutes pass through untouched.
TEST_F(KitStart, DefaultsStandWithoutConfigurationLines) {
  Write("DOOR.SYS", kDoorSys);
  UseConfig("InactivityTimeout 0\n");
  KitInit();
  EXPECT_EQ(kitControl.inactivityTimeout, 200);
  EXPECT_EQ(kitControl.pagingStart, 480);
  EXPECT_EQ(kitControl.pagingEnd, 1320);
  EXPECT_EQ(kitControl.timeLeft, 45);
  EXPECT_EQ(kitControl.timeCutOff, 0);
  EXPECT_STREQ(kitControl.sysopName, "Sam Sysop");
  EXPECT_EQ(kitControl.baudRate, 38400u);
}

// Names fall through in order: an empty sysop name becomes Sysop, an empty caller takes the
// sysop's name, and an empty alias takes the caller's. A caller name the program set beforehand,
// as in the last case, is kept. Node 1 and 60 minutes show that DOOR.SYS, with node 2 and 45
// minutes, had no say.
TEST_F(KitStart, LocalSessionRunsUnderTheSysopName) {
  struct Case {
    const char* config;
    const char* caller;
    const char* expected;
  } cases[] = {
      {"SysopName Sam Sysop\n", "", "Sam Sysop"},
      {"", "", "Sysop"},
      {"SysopName Sam Sysop\n", "John Smith", "John Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    NewCase();
    Write("DOOR.SYS", kDoorSys);  // never looked at in a local session
    UseConfig(c.config);
    kitControl.forceLocal = true;
    std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", c.caller);
    KitInit();
    EXPECT_STREQ(kitControl.callerName, c.expected);
    EXPECT_STREQ(kitControl.callerAlias, c.expected);
    EXPECT_TRUE(kitControl.ansiOn);
    EXPECT_EQ(kitControl.timeLeft, 60);
    EXPECT_EQ(kitControl.baudRate, 0u);
    EXPECT_EQ(kitControl.securityLevel, 100);
    EXPECT_EQ(kitControl.nodeNumber, 1);
    EXPECT_EQ(fake.Kind(), kit::LineKind::kNone);
  }
}

// The keyword works because the configuration is read before KitInit tests forceLocal. No drop
// file exists here, so looking for one would end the start. The time cap holds for local sessions
// too: 60 minutes capped at 20 leave 40 cut off.
TEST_F(KitStart, LocalModeKeywordSkipsTheDropFile) {
  UseConfig("LocalMode\nMaximumDoorTime 20\n");
  KitInit();
  EXPECT_TRUE(kitControl.forceLocal);
  EXPECT_EQ(kitControl.timeLeft, 20);
  EXPECT_EQ(kitControl.timeCutOff, 40);
}

TEST_F(KitStart, NoDropFile) {
  auto [code, out] = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: No drop file found.\n");

  kit::ResetKitState();
  // The hook runs before the fatal message. As this one ends the process itself, its exit code 10
  // is the one seen and nothing is printed.
  kitControl.noDropFileHook = [] { kit::ExitProcess(10); };
  auto [hookCode, hookOut] = InitExpectingExit();
  EXPECT_EQ(hookCode, 10);
  EXPECT_EQ(hookOut, "");
}

TEST_F(KitStart, UnusableDropFileEndsTheDoor) {
  // Two lines are too few for a usable drop file. The message names the file as found, in lower
  // case, and leaves out the reason, which StartupFatal receives only in its second, longer text.
  Write("door.sys", "COM1:\r\n38400\r\n");
  std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", "BaLlOtRa");
  auto [code, out] = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: Unable to use the drop file door.sys.\n");
}

// Each source overrides the one before: the program's own number, then the Node keyword, then
// TASK. A TASK without a digit, such as "none", is ignored, and a node still 0 at the end becomes
// 1.
TEST_F(KitStart, NodeFromTaskWinsOverTheKeyword) {
  struct Case {
    const char* task;
    const char* config;
    uint16_t programNode;
    uint16_t expected;
  } cases[] = {
      {nullptr, "", 0, 1},     {nullptr, "", 4, 4},        {nullptr, "Node 3\n", 4, 3},
      {"7", "Node 3\n", 4, 7}, {"none", "Node 3\n", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    NewCase();
    fake.SetEnvironmentVariable("TASK", c.task);
    UseConfig(c.config);
    kitControl.forceLocal = true;
    kitControl.nodeNumber = c.programNode;
    KitInit();
    EXPECT_EQ(kitControl.nodeNumber, c.expected);
  }
}

// KitInit notes the node before it loads the drop file and puts it back afterwards if it was not
// 0. With TASK unset and a program node of 0, the file's 2 stands; with 4 chosen beforehand, the 4
// returns.
TEST_F(KitStart, DropFileNodeOnlyWhenNoOtherGiven) {
  struct Case {
    const char* task;
    uint16_t programNode;
    uint16_t expected;
  } cases[] = {{nullptr, 0, 2}, {nullptr, 4, 4}, {"7", 0, 7}, {"7", 4, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programNode);
    NewCase();
    fake.SetEnvironmentVariable("TASK", c.task);
    Write("DOOR.SYS", kDoorSys);  // line 4 names node 2
    kitControl.nodeNumber = c.programNode;
    KitInit();
    EXPECT_EQ(kitControl.nodeNumber, c.expected);
  }
}

TEST_F(KitStart, DoorDirChangesTheWorkingDirectory) {
  fake.MakeDirectory("doors");
  UseConfig("LocalMode\nDoorDir " + dir_ + "/doors/\n");
  KitInit();
  // Both sides are compared in canonical form, since the private directory may be reached through
  // a symbolic link while the working directory is reported resolved.
  EXPECT_EQ(std::filesystem::path(fake.CurrentDirectory()), std::filesystem::canonical(dir_ + "/doors"));
  EXPECT_EQ(std::filesystem::path(KitConfigStartDirectory()), std::filesystem::canonical(dir_));
  // The drop file and the log belong where the BBS started the door: the exit goes back.
  try {
    KitExit(0, false);
  } catch (const kit::ExitCalled&) {}
  EXPECT_EQ(fake.CurrentDirectory(), KitConfigStartDirectory());
}

TEST_F(KitStart, DoorDirThatCannotBeEnteredEndsTheDoor) {
  UseConfig("LocalMode\nDoorDir " + dir_ + "/missing\n");
  auto [code, out] = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: Unable to change to the door directory.\n");
}

// Counts how often a start got as far as reading the configuration, which tells a start that
// returned early from one that ran.
int readerRuns = 0;
bool CountingReader() {
  ++readerRuns;
  return KitConfigReader();
}

// The clock counts the capped minutes down; the BBS gets back what the caller did
// not use of his own 45.
TEST_F(KitStart, TimeUsedUnderMaximumDoorTimeIsWrittenBack) {
  Write("DOOR.SYS", kDoorSys);
  // The inactivity limit is raised well above its default because the clock jumps 630 seconds
  // below without a key from the caller.
  UseConfig("MaximumDoorTime 30\nInactivityTimeout 1200\n");
  KitInit();
  EXPECT_EQ(kitControl.timeLeft, 30);
  // Ten and a half minutes pass, of which ten count as used: 30 - 10 = 20 remain on the capped
  // clock.
  fake.AdvanceMs(10 * 60'000 + 30'000);
  KitKernel();
  EXPECT_EQ(kitControl.timeLeft, 20);
  try {
    KitExit(0, false);
  } catch (const kit::ExitCalled&) {}
  std::string doorSys = fake.GetFile("DOOR.SYS").value_or("");
  // What goes back is the remaining 20 plus the 15 cut off at the start: 35 minutes, or 2100
  // seconds. The neighbouring GR line ties the match to the time fields rather than to a stray 35.
  EXPECT_NE(doorSys.find("\r\n2100\r\n35\r\nGR\r\n"), std::string::npos) << doorSys;
}

TEST_F(KitStart, NestedStartFromTheHandlerReturnsAtOnce) {
  Write("DOOR.SYS", kDoorSys);
  UseConfig("Node 3\nColorScheme 1\n");
  readerRuns = 0;
  kitControl.configReader = CountingReader;
  // This handler runs inside the configuration reader, while the outer KitInit is still under way.
  // The starting flag turns the inner call away, and initialised is still false because it is set
  // only near the end of the start.
  kitControl.customKeywordHandler = [](const char*, const char*) {
    KitInit();
    EXPECT_FALSE(kitControl.initialised);
  };
  KitInit();
  EXPECT_EQ(readerRuns, 1);
  EXPECT_TRUE(kitControl.initialised);
  // This call is turned away by initialised instead, the starting flag having been cleared when
  // the first start returned.
  KitInit();
  EXPECT_EQ(readerRuns, 1);
}

// Where a sysop can attach: only a remote session with no terminal of its own
// serves a socket, named after its node; a connect-back line always does, unless
// -CONSOLE keeps the terminal.
TEST_F(KitStart, AHeadlessRemoteSessionServesItsConsoleOnTheNodesSocket) {
  struct Case {
    const char* what;
    bool local, ownTerminal;
    // When this is null the node comes from DOOR.SYS, hence node2 in the expected socket names.
    const char* task;
    const char* socket;  // "": none asked for
    kit::ConsoleKind kind;
    const char* address = "";  // -H
    bool consoleOption = false;
  } cases[] = {
      {"remote, headless", false, false, nullptr, "ballotra-node2.sock", kit::ConsoleKind::kSocket},
      {"remote, headless, TASK names the node", false, false, "7", "ballotra-node7.sock", kit::ConsoleKind::kSocket},
      {"remote beside a terminal of its own", false, true, nullptr, "", kit::ConsoleKind::kOwnTerminal},
      {"a local session", true, true, nullptr, "", kit::ConsoleKind::kOwnTerminal},
      {"connect-back beside a terminal", false, true, nullptr, "ballotra-node2.sock", kit::ConsoleKind::kSocket,
       "127.0.0.1:4000"},
      {"connect-back, headless", false, false, "3", "ballotra-node3.sock", kit::ConsoleKind::kSocket, "127.0.0.1:4000"},
      {"connect-back with -CONSOLE", false, true, nullptr, "", kit::ConsoleKind::kOwnTerminal, "127.0.0.1:4000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    Write("DOOR.SYS", kDoorSys);
    // The console must be arranged before KitInit, which asks HasConsole during the start to
    // choose between serving the socket at once and holding it in reserve.
    fake.SetConsole(c.ownTerminal);
    if (c.task) fake.SetEnvironmentVariable("TASK", c.task);
    kitControl.forceLocal = c.local;
    std::snprintf(kitControl.lineAddress, sizeof kitControl.lineAddress, "%s", c.address);
    kitControl.consoleOnTerminal = c.consoleOption;
    KitInit();
    EXPECT_EQ(fake.ConsoleSocketName(), c.socket) << c.what;
    EXPECT_EQ(fake.ConsoleType(), c.kind) << c.what;
  }

  // A remote session beside a terminal keeps the name for should nobody read it;
  // a local one, whose terminal is the caller, has none.
  for (bool local : {false, true}) {
    NewCase();
    Write("DOOR.SYS", kDoorSys);
    kitControl.forceLocal = local;
    KitInit();
    // This is the name held in reserve through ListenForConsoleIfUnread, recorded apart from a
    // socket served at once. A local session has line kind kNone and skips the whole step.
    EXPECT_EQ(fake.UnreadConsoleSocketName(), local ? "" : "ballotra-node2.sock") << local;
  }

  // A sysop attaching is drawn the status line, the console's own part, once.
  NewCase();
  Write("DOOR.SYS", kDoorSys);
  fake.SetConsole(false);
  KitInit();
  KitKernel();
  // Throws away whatever was drawn before the sysop attached, so that the search below sees only
  // the drawing the attachment caused.
  fake.TakeConsoleOutput();
  fake.AttachSysop();
  KitKernel();
  // The second pass is there to catch a repeated drawing: the caller's name must turn up once over
  // both.
  KitKernel();
  std::string drawn = fake.TakeConsoleOutput();
  size_t first = drawn.find("Jane Doe");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(drawn.find("Jane Doe", first + 1), std::string::npos);
}

// A name the platform refuses (a planted file) costs the console, not the call.
TEST_F(KitStart, ARefusedSocketLeavesTheSessionWithoutAConsole) {
  Write("DOOR.SYS", kDoorSys);
  fake.SetConsole(false);
  // Has to precede KitInit, which asks for the socket. KitInit takes no result from that request
  // and goes on, so the session ends up with no console and a working line.
  fake.RefuseConsoleSocket();
  KitInit();
  EXPECT_TRUE(kitControl.initialised);
  EXPECT_EQ(fake.ConsoleType(), kit::ConsoleKind::kNone);
  KitPuts("still served");
  EXPECT_EQ(fake.LineOutput(), "still served");
}

// DOOR32.SYS with comm type and handle, caller Jane Doe at 38400.
std::string Door32(int commType, int handle) {
  // Tests vary only the first two lines. Comm type 0 stands for a local caller, 1 for a serial
  // port and 2 for a telnet socket; a handle of -1 hands nothing over.
  return std::to_string(commType) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nExample BBS\r\n7\r\nJane Doe\r\nJaydee\r\n50\r\n45\r\n1\r\n2\r\n";
}

TEST_F(KitStart, SerialLineOnlyWhenAskedFor) {
  std::string localDoorSys = kDoorSys;
  // Both port names are five characters long, so the rest of the file is unchanged. COM0: marks a
  // local caller, and since only a standard-streams line is turned into a serial one, SerialPort
  // cannot change that.
  localDoorSys.replace(0, 5, "COM0:");
  struct Case {
    const char* what;
    const char* dropName;
    std::string drop;
    const char* config;
    bool keepSpeed;
    kit::LineKind line;
    const char* device;  // nullptr: no serial line was opened
    // 0 means the port keeps the speed it has. A rate is passed on only when kKeepPortSpeed is
    // clear, and by then LockedBPS has already replaced the drop file's 38400.
    uint32_t rate;
  } cases[] = {
      {"a port in the drop file alone", "DOOR.SYS", kDoorSys, "", true, kit::LineKind::kStdio, nullptr, 0},
      {"an empty SerialDevice", "DOOR.SYS", kDoorSys, "SerialDevice\n", true, kit::LineKind::kStdio, nullptr, 0},
      {"DOOR32.SYS serial with no terminal handed over", "DOOR32.SYS", Door32(1, 5), "", true, kit::LineKind::kStdio,
       nullptr, 0},
      {"SerialPort names the port", "DOOR.SYS", kDoorSys, "SerialPort 1\n", true, kit::LineKind::kSerial, "/dev/ttyS1",
       0},
      {"the drop file's port in SerialDevice, -RDBPS", "DOOR.SYS", kDoorSys, "SerialDevice /dev/ttyUSB*\n", false,
       kit::LineKind::kSerial, "/dev/ttyUSB0", 38400},
      {"SerialPort in SerialDevice", "DOOR.SYS", kDoorSys, "SerialDevice /dev/ttyUSB*\nSerialPort 3\n", true,
       kit::LineKind::kSerial, "/dev/ttyUSB3", 0},
      {"SerialDevice as it is", "DOOR.SYS", kDoorSys, "serialdevice /dev/ttyACM0\nSerialPort 3\n", true,
       kit::LineKind::kSerial, "/dev/ttyACM0", 0},
      {"LockedBPS is the rate -RDBPS sets", "DOOR.SYS", kDoorSys, "SerialPort 0\nLockedBPS 115200\n", false,
       kit::LineKind::kSerial, "/dev/ttyS0", 115200},
      {"a local caller stays local", "DOOR.SYS", localDoorSys, "SerialPort 0\n", false, kit::LineKind::kNone, nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    Write(c.dropName, c.drop);
    UseConfig(c.config);
    if (c.keepSpeed) kitControl.disableFlags |= kKeepPortSpeed;
    KitInit();
    EXPECT_EQ(fake.Kind(), c.line);
    if (c.device == nullptr) {
      EXPECT_FALSE(fake.SerialSetup().has_value());
      continue;
    }
    ASSERT_TRUE(fake.SerialSetup().has_value());
    // The star in SerialDevice gives way to the port number: COM1: yields /dev/ttyUSB0, and
    // SerialPort 3 yields /dev/ttyUSB3. A name without a star is used as written, whatever
    // SerialPort says.
    EXPECT_EQ(fake.SerialSetup()->device, c.device);
    EXPECT_EQ(fake.SerialSetup()->fd, -1);
    EXPECT_EQ(fake.SerialSetup()->rate, c.rate);
  }
}

TEST_F(KitStart, Door32SysHandsOverAPortOrASocket) {
  int master = -1, slave = -1;
  // The slave end is a real terminal, so it can pass for a serial port handed over by the BBS,
  // unlike the bare number 5 in the test above.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Write("DOOR32.SYS", Door32(1, slave));
  UseConfig("SerialDevice /dev/ttyUSB*\n");  // the port handed over wins
  KitInit();
  EXPECT_EQ(fake.Kind(), kit::LineKind::kSerial);
  ASSERT_TRUE(fake.SerialSetup().has_value());
  EXPECT_EQ(fake.SerialSetup()->fd, slave);
  // A handle that is not negative settles the matter: SerialDevice is not looked up, so the device
  // stays empty.
  EXPECT_EQ(fake.SerialSetup()->device, "");
  ::close(master);
  ::close(slave);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  NewCase();
  Write("DOOR32.SYS", Door32(2, pair[1]));
  UseConfig("SerialPort 0\n");  // a telnet socket is no serial port
  KitInit();
  EXPECT_EQ(fake.Kind(), kit::LineKind::kSocket);
  EXPECT_FALSE(fake.SerialSetup().has_value());
  ::close(pair[0]);
  ::close(pair[1]);
}

// Which sessions talk UTF-8 to the caller: -UTF8 wins over CallerUTF8, whose
// Auto asks only a telnet socket's client.
TEST_F(KitStart, CallersUtf8) {
  int pair[2];
  // One pair serves all the socket cases. It has to stay open until the last of them, because
  // DOOR32.SYS carries the number of its descriptor.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  struct Case {
    const char* name;
    bool socket;
    const char* config;
    bool option, clientSaysUtf8;
    bool utf8;
    // Counts the questions that reach a telnet client. Under Auto, KitInit calls AskTerminalUtf8
    // on standard input and output as well; the line itself then answers no without asking, so the
    // count stays 0.
    int asked;
  } cases[] = {
      {"auto: the client says UTF-8", true, "", false, true, true, 1},
      {"auto: the client does not", true, "CallerUTF8 Auto\n", false, false, false, 1},
      {"No: nobody asked", true, "CallerUTF8 No\n", false, true, false, 0},
      {"Yes", true, "CallerUTF8 Yes\n", false, false, true, 0},
      {"auto on standard input and output: no telnet to ask", false, "", false, true, false, 0},
      {"Yes on standard input and output", false, "CallerUTF8 Yes\n", false, false, true, 0},
      {"-UTF8 beats the keyword", false, "CallerUTF8 No\n", true, false, true, 0},
      {"-UTF8 on a socket asks nobody", true, "CallerUTF8 No\n", true, false, true, 0},
  };
  for (const Case& c : cases) {
    NewCase();
    Write(c.socket ? "DOOR32.SYS" : "DOOR.SYS", c.socket ? Door32(2, pair[1]) : kDoorSys);
    UseConfig(c.config);
    kitControl.utf8Option = c.option;
    fake.SetTerminalUtf8(c.clientSaysUtf8);
    KitInit();
    EXPECT_EQ(kitControl.callerUtf8, c.utf8) << c.name;
    EXPECT_EQ(fake.TerminalTypeAsks(), c.asked) << c.name;
  }

  NewCase();
  kitControl.forceLocal = true;
  // The line kind is checked before the option, so even -UTF8 has no effect without a line.
  kitControl.utf8Option = true;
  KitInit();
  EXPECT_FALSE(kitControl.callerUtf8) << "a local session has no caller's line";
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(KitStart, SerialPortThatCannotBeUsedEndsTheDoor) {
  // With no port number there is nothing to put in place of the star, so the device name comes out
  // empty and the start ends before it tries to open anything.
  Write("DOOR32.SYS", Door32(1, -1));  // names no port
  UseConfig("SerialDevice /dev/ttyUSB*\n");
  auto [code, out] = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: No serial port for SerialDevice: the drop file names none.\n");

  NewCase();
  Write("DOOR.SYS", kDoorSys);
  UseConfig("SerialPort 0\n");
  fake.FailSerialLine("Permission denied");
  std::tie(code, out) = InitExpectingExit();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "BaLlOtRa: Unable to open the serial port /dev/ttyS0: Permission denied.\n");
  // The message goes to standard output only, as no line was attached to carry it to the caller.
  EXPECT_EQ(fake.LineOutput(), "");
}

}  // namespace

namespace {

// A socket pair for the cases that hand the door an inherited socket.
struct SocketPair {
  // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
  // used in a constructor.
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Set to -1 before the constructor's body runs, so that if socketpair fails the destructor
  // closes no descriptor belonging to something else.
  int fds[2] = {-1, -1};
};

TEST_F(KitStart, TheCommandLinesSocketReplacesTheDropFilesLine) {
  SocketPair pair;
  const std::string inherited = std::to_string(pair.fds[1]);
  const kit::LineKind kRaw = kit::LineKind::kRawSocket, kTelnet = kit::LineKind::kSocket;
  struct Case {
    const char* what;
    std::string drop;  // DOOR32.SYS, else DOOR.SYS
    std::string address;
    // -1 leaves the choice to the SocketTelnet keyword, 0 is -RAW and 1 is -TELNET. If neither
    // speaks, a line the door connected is raw and an inherited one is telnet.
    int socketTelnet;
    const char* config;
    kit::LineKind line;
    // 1000 is the descriptor the fake hands out for a connection it made; the inherited cases
    // expect the pair's own end instead.
    int fd;            // the line's descriptor
    const char* host;  // the connect asked for; nullptr: none
    const char* port;
  } cases[] = {
      {"a host's connect-back DOOR32.SYS", Door32(2, -1), "127.0.0.1:4000", -1, "", kRaw, 1000, "127.0.0.1", "4000"},
      {"a name, and -TELNET", Door32(2, -1), "bbs.example.org:2323", 1, "", kTelnet, 1000, "bbs.example.org", "2323"},
      {"an IPv6 address in brackets", "", "[::1]:23", -1, "", kRaw, 1000, "::1", "23"},
      {"SocketTelnet Yes", "", "localhost:23", -1, "SocketTelnet yes\n", kTelnet, 1000, "localhost", "23"},
      {"-RAW wins over SocketTelnet", "", "localhost:23", 0, "SocketTelnet Yes\n", kRaw, 1000, "localhost", "23"},
      {"serial keywords give way", "", "localhost:23", -1, "SerialPort 0\n", kRaw, 1000, "localhost", "23"},
      {"-H with a descriptor", Door32(2, -1), inherited, -1, "", kTelnet, pair.fds[1], nullptr, nullptr},
      {"-H with a descriptor, SocketTelnet No", "", inherited, -1, "SocketTelnet No\n", kRaw, pair.fds[1], nullptr,
       nullptr},
      {"DOOR32.SYS's own socket, -RAW", Door32(2, pair.fds[1]), "", 0, "", kRaw, pair.fds[1], nullptr, nullptr},
      {"DOOR32.SYS's own socket, a SocketTelnet it cannot read", Door32(2, pair.fds[1]), "", -1, "SocketTelnet Maybe\n",
       kTelnet, pair.fds[1], nullptr, nullptr},
      {"-RAW alone changes no stdio line", "", "", 0, "", kit::LineKind::kStdio, -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    Write(c.drop.empty() ? "DOOR.SYS" : "DOOR32.SYS", c.drop.empty() ? kDoorSys : c.drop);
    UseConfig(c.config);
    std::snprintf(kitControl.lineAddress, sizeof kitControl.lineAddress, "%s", c.address.c_str());
    kitControl.socketTelnet = int8_t(c.socketTelnet);
    KitInit();
    EXPECT_EQ(fake.Kind(), c.line);
    EXPECT_EQ(fake.LineFd(), c.fd);
    EXPECT_FALSE(fake.SerialSetup().has_value());
    if (c.host == nullptr) {
      EXPECT_TRUE(fake.Connects().empty());
      continue;
    }
    ASSERT_EQ(fake.Connects().size(), 1u);
    EXPECT_EQ(fake.Connects()[0].host, c.host);
    EXPECT_EQ(fake.Connects()[0].port, c.port);
    EXPECT_EQ(fake.Connects()[0].timeoutMs, 10'000);
    // Only the line is replaced by -H; the caller's details still come from the drop file.
    EXPECT_EQ(kitControl.callerName, std::string("Jane Doe"));
  }

  // A local session stays local.
  NewCase();
  kitControl.forceLocal = true;
  std::snprintf(kitControl.lineAddress, sizeof kitControl.lineAddress, "%s", "127.0.0.1:4000");
  KitInit();
  EXPECT_EQ(fake.Kind(), kit::LineKind::kNone);
  EXPECT_TRUE(fake.Connects().empty());
}

// -STDIO: the caller is on standard input and output whatever the drop file says;
// serial keywords give way, -H and a local session win.
TEST_F(KitStart, TheStdioOptionMakesTheStandardStreamsTheLine) {
  SocketPair pair;
  // Swaps the first line for COM0: and keeps everything from the first carriage return on.
  const std::string localDoorSys = "COM0:" + std::string(kDoorSys).substr(std::string(kDoorSys).find('\r'));
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    const char* config;
    const char* address;
    bool local;
    kit::LineKind line;
    int fd;
    // -STDIO changes the line but not the rate: COM0: leaves 0 even though the caller is then
    // served on the standard streams. The local case is 0 because the local set-up writes it.
    uint32_t baud;
  } cases[] = {
      {"DOOR32.SYS comm type 0 on a terminal", "DOOR32.SYS", Door32(0, -1), "", "", false, kit::LineKind::kStdio, -1,
       38400},
      {"DOOR32.SYS's own socket", "DOOR32.SYS", Door32(2, pair.fds[1]), "", "", false, kit::LineKind::kStdio, -1,
       38400},
      {"DOOR.SYS COM0:", "DOOR.SYS", localDoorSys, "", "", false, kit::LineKind::kStdio, -1, 0},
      {"serial keywords", "DOOR.SYS", kDoorSys, "SerialPort 0\n", "", false, kit::LineKind::kStdio, -1, 38400},
      {"-H", "DOOR32.SYS", Door32(0, -1), "", "127.0.0.1:4000", false, kit::LineKind::kRawSocket, 1000, 38400},
      {"a local session", "DOOR32.SYS", Door32(0, -1), "", "", true, kit::LineKind::kNone, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    Write(c.file, c.bytes);
    UseConfig(c.config);
    std::snprintf(kitControl.lineAddress, sizeof kitControl.lineAddress, "%s", c.address);
    kitControl.forceLocal = c.local;
    kitControl.stdioLine = true;
    KitInit();
    EXPECT_EQ(fake.Kind(), c.line);
    EXPECT_EQ(fake.LineFd(), c.fd);
    EXPECT_EQ(kitControl.baudRate, c.baud);
    EXPECT_FALSE(fake.SerialSetup().has_value());
  }
}

TEST_F(KitStart, ALineTheCommandLineNamesButCannotHaveEndsTheDoor) {
  int pipeFds[2];
  // A pipe gives a descriptor that is open but no socket, which shows that -H tests the kind of
  // descriptor and not merely its existence.
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Addresses split at the last colon. "::1:4000" leaves the host "::1", refused because it holds
  // colons without brackets, and "[]:4000" leaves an empty one. 65536 passes the five-digit limit
  // but not the range check. 9999999999 is all digits, so it counts as a handle, and its length
  // rules it out before a conversion that would overflow.
  struct Case {
    std::string address;
    const char* refusal;  // what the connect answers; nullptr: it is never tried
    std::string message;
  } cases[] = {
      {"127.0.0.1:4000", "Connection refused", "Unable to connect to 127.0.0.1:4000: Connection refused."},
      {"[::1]:4000", "Connection timed out", "Unable to connect to [::1]:4000: Connection timed out."},
      {"bbs.example.org", nullptr, "Unable to connect to bbs.example.org: not host:port."},
      {"::1:4000", nullptr, "Unable to connect to ::1:4000: not host:port."},
      {"[]:4000", nullptr, "Unable to connect to []:4000: not host:port."},
      {"host:", nullptr, "Unable to connect to host:: not host:port."},
      {"host:0", nullptr, "Unable to connect to host:0: not host:port."},
      {"host:65536", nullptr, "Unable to connect to host:65536: not host:port."},
      {"host:23x", nullptr, "Unable to connect to host:23x: not host:port."},
      {std::to_string(pipeFds[0]), nullptr, "No socket at handle " + std::to_string(pipeFds[0]) + " for -H."},
      {"9999999999", nullptr, "No socket at handle 9999999999 for -H."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NewCase();
    Write("DOOR32.SYS", Door32(2, -1));
    std::snprintf(kitControl.lineAddress, sizeof kitControl.lineAddress, "%s", c.address.c_str());
    if (c.refusal != nullptr) fake.FailConnect(c.refusal);
    auto [code, out] = InitExpectingExit();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "BaLlOtRa: " + c.message + "\n");
    // Telling one attempt from none separates an address the host refused from one rejected while
    // it was being parsed.
    EXPECT_EQ(fake.Connects().size(), c.refusal != nullptr ? 1u : 0u);
    EXPECT_EQ(fake.LineOutput(), "");
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
