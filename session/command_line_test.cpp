#include "session/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "testing/fake_platform.h"

namespace {

int logins = 0;
void CountLogin() { ++logins; }

// The state every field of a case is compared against; defaults are a fresh run.
struct Expect {
  bool logging = false;
  bool detect = true;
  bool keepSpeed = true;
  bool local = false;
  std::string dropFileDir = "";
  int node = 0;
  int security = -1;
  bool maintenance = false;
  bool reader = false;
  std::string configFile = "BALLOTRA.CFG";
  int forced = 0;
  int logins = 0;
  std::string lineAddress = "";
  int socketTelnet = -1;
  bool utf8 = false;
  bool console = false;
  bool stdio = false;
};

struct Case {
  std::vector<std::string> args;
  Expect expect;
};

Expect ReadArguments(const std::vector<std::string>& args) {
  kit::ResetKitState();
  sessionState = SessionState{};
  // What start-up has put there before the command line is read.
  kitControl.disableFlags = kKeepPortSpeed | kNoLocalNamePrompt;
  kitControl.loggingDisabled = true;
  std::strcpy(kitControl.configFileName, "BALLOTRA.CFG");
  logins = 0;

  std::vector<const char*> argv{"BALLOTRA.EXE"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  ReadCommandLine(int(argv.size()), argv.data(), CountLogin);

  Expect got;
  got.logging = !kitControl.loggingDisabled;
  if (got.logging) {
    EXPECT_STREQ(kitControl.logFileName, "BALLOTRA.LOG");
    EXPECT_EQ(kitControl.logComponent, KitLogOpen);
  }
  got.detect = sessionState.AutodetectTerminal;
  got.keepSpeed = (kitControl.disableFlags & kKeepPortSpeed) != 0;
  EXPECT_TRUE(kitControl.disableFlags & kNoLocalNamePrompt);
  got.local = kitControl.forceLocal;
  got.dropFileDir = kitControl.dropFileDir;
  got.node = kitControl.nodeNumber;
  got.security = sessionState.SecurityOverride;
  got.maintenance = sessionState.MaintenanceRun;
  got.reader = kitControl.configReader == KitConfigReader;
  got.configFile = kitControl.configFileName;
  got.forced = sessionState.ForcedMode;
  got.logins = logins;
  got.lineAddress = kitControl.lineAddress;
  got.socketTelnet = kitControl.socketTelnet;
  got.utf8 = kitControl.utf8Option;
  got.console = kitControl.consoleOnTerminal;
  got.stdio = kitControl.stdioLine;
  return got;
}

std::string Describe(const Expect& e) {
  return "logging " + std::to_string(e.logging) + " detect " + std::to_string(e.detect) + " keepSpeed " +
         std::to_string(e.keepSpeed) + " local " + std::to_string(e.local) + " dir '" + e.dropFileDir + "' node " +
         std::to_string(e.node) + " security " + std::to_string(e.security) + " maintenance " +
         std::to_string(e.maintenance) + " reader " + std::to_string(e.reader) + " config '" + e.configFile +
         "' forced " + std::to_string(e.forced) + " logins " + std::to_string(e.logins) + " line '" + e.lineAddress +
         "' telnet " + std::to_string(e.socketTelnet) + " utf8 " + std::to_string(e.utf8) + " console " +
         std::to_string(e.console) + " stdio " + std::to_string(e.stdio);
}

TEST(CommandLineTest, OptionTable) {
  const std::string longPath(70, 'p');
  const std::string longHost = std::string(258, 'h') + ":2323";  // as long as the field holds
  const Case cases[] = {
      {{}, {}},
      // Names match ignoring case, over their own length only.
      {{"-l"}, {.local = true, .logins = 1}},
      {{"-Log"}, {.logging = true}},
      {{"-LOGFILE"}, {.logging = true}},
      {{"-LO"}, {.local = true, .logins = 1}},
      {{"-fnq"}, {.forced = 2}},
      {{"-NAD"}, {.detect = false}},
      {{"-nadx"}, {.detect = false}},
      {{"-RDBPS"}, {.keepSpeed = false}},
      {{"-rdbpsx"}, {.keepSpeed = false}},
      {{"-RDBP"}, {}},
      {{"-X", "LOG", "nad", ""}, {}},
      // The -F family: the longer names first.
      {{"-FC"}, {.forced = 5}},
      {{"-FA"}, {.forced = 3}},
      {{"-FQ"}, {.forced = 4}},
      {{"-F"}, {.forced = 1}},
      {{"-FN"}, {.forced = 1}},
      {{"-FX"}, {.forced = 1}},
      {{"-FQ", "-F"}, {.forced = 1}},
      // Numbers: the last one with digits wins.
      {{"-N5"}, {.node = 5}},
      {{"-N"}, {.node = 0}},
      {{"-N7", "-Nx"}, {.node = 7}},
      {{"-N 12"}, {.node = 12}},
      {{"-N3rd"}, {.node = 3}},
      {{"-N1"}, {.node = 1}},
      {{"-N+65535"}, {.node = 65535}},
      {{"-S"}, {.security = -1}},
      {{"-S-1"}, {.security = -1}},
      {{"-S200"}, {.security = 200}},
      {{"-s0"}, {.security = 0}},
      {{"-S10", "-S"}, {.security = 10}},
      // Texts keep their case and are cut to their fields.
      {{"-pC:\\BBS\\NODE1"}, {.dropFileDir = "C:\\BBS\\NODE1"}},
      {{"-P" + longPath}, {.dropFileDir = longPath.substr(0, 59)}},
      {{"-Cother.cfg"}, {.reader = true, .configFile = "other.cfg"}},
      {{"-CMYCONFIGFILE.CFG"}, {.reader = true, .configFile = "MYCONFIGFILE"}},
      {{"-M"}, {.local = true, .maintenance = true}},
      {{"-L", "-N4", "-l"}, {.local = true, .node = 4, .logins = 2}},
      // Socket lines: none of these is taken by an older name's prefix.
      {{"-H127.0.0.1:2323"}, {.lineAddress = "127.0.0.1:2323"}},
      {{"-h[::1]:23", "-H5"}, {.lineAddress = "5"}},
      {{"-Hbbs.example.org:65535"}, {.lineAddress = "bbs.example.org:65535"}},
      {{"-H[fe80::1%eth0]:1"}, {.lineAddress = "[fe80::1%eth0]:1"}},
      {{"-H" + longHost}, {.lineAddress = longHost}},
      {{"-raw"}, {.socketTelnet = 0}},
      {{"-RAW", "-Telnet"}, {.socketTelnet = 1}},
      {{"-TELNET", "-RAW", "-RDBPS"}, {.keepSpeed = false, .socketTelnet = 0}},
      {{"-utf8"}, {.utf8 = true}},
      {{"-UTF"}, {}},
      // -CONSOLE before the -C it begins with; a shorter word is still a file's name.
      {{"-console"}, {.console = true}},
      {{"-CONSOLE", "-Cpoll.cfg"}, {.reader = true, .configFile = "poll.cfg", .console = true}},
      {{"-CONSOL"}, {.reader = true, .configFile = "ONSOL"}},
      // -STDIO before the -S it begins with.
      {{"-stdio", "-S20"}, {.security = 20, .stdio = true}},
      {{"-STD"}, {}},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(Describe(ReadArguments(c.args)), Describe(c.expect)) << "arguments: " << args;
  }
}

// A value that would pass unseen (a node wrapped into another's) or be misread
// (-Help as the address "elp") ends the start-up with one line, before any
// option has acted: the name box of an -L ahead of it is never drawn.
TEST(CommandLineTest, BadValuesEndTheStartUp) {
  const std::string tooLong = "-H" + std::string(260, 'h') + ":2323";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string node = ": -N takes a node number from 1 to 65535.";
  const std::string line = ": -H takes host:port, [IPv6]:port or a socket descriptor.";
  const Case cases[] = {
      {{"-N0"}, "-N0" + node},
      {{"-N65536"}, "-N65536" + node},
      {{"-L", "-n70000"}, "-n70000" + node},
      {{"-N-1"}, "-N-1" + node},
      {{"-N 99999999999999999999"}, "-N 99999999999999999999" + node},
      {{"-N5", "-N0x"}, "-N0x" + node},
      {{"-Help"}, "-Help" + line},
      {{"-L", "-HELPME"}, "-HELPME" + line},
      {{"-H"}, "-H" + line},
      {{"-Hbbs"}, "-Hbbs" + line},
      {{"-Hbbs:"}, "-Hbbs:" + line},
      {{"-Hbbs:0"}, "-Hbbs:0" + line},
      {{"-Hbbs:65536"}, "-Hbbs:65536" + line},
      {{"-H:23"}, "-H:23" + line},
      {{"-H::1:23"}, "-H::1:23" + line},
      {{"-H[]:23"}, "-H[]:23" + line},
      {{"-H[bbs]:23"}, "-H[bbs]:23" + line},
      {{"-Hbbs host:23"}, "-Hbbs host:23" + line},
      {{"-H5x"}, "-H5x" + line},
      {{"-H\033]0;x\a:23"}, "-H]0;x:23" + line},  // no terminal control in the message
      {{tooLong}, tooLong + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    kit::FakePlatform fake;
    kit::ResetKitState();
    sessionState = SessionState{};
    std::strcpy(kitControl.programName, "BaLlOtRa");
    logins = 0;
    std::vector<const char*> argv{"ballotra"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    try {
      ReadCommandLine(int(argv.size()), argv.data(), CountLogin);
      ADD_FAILURE() << "the start-up went on";
    } catch (const kit::ExitCalled& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(fake.ProcessOutput(), "BaLlOtRa: " + c.message + "\n");
    EXPECT_EQ(logins, 0);
    EXPECT_FALSE(kitControl.forceLocal);
  }
}

TEST(CommandLineTest, AttachArguments) {
  struct Case {
    std::vector<std::string> args;  // after "attach"
    int node;                       // 0: a usage error
    std::string directoryOrProblem;
  };
  const Case cases[] = {
      {{"2"}, 2, ""},
      {{"65535", "/srv/door"}, 65535, "/srv/door"},
      {{"007", "-"}, 7, "-"},  // a lone dash is a directory's name
      {{}, 0, "no node given"},
      {{"0"}, 0, "0 is not a node number from 1 to 65535"},
      {{"99999999999999999999"}, 0, "99999999999999999999 is not a node number from 1 to 65535"},
      {{"+2"}, 0, "+2 is not a node number from 1 to 65535"},
      {{" 2"}, 0, " 2 is not a node number from 1 to 65535"},
      {{"2", "--force"}, 0, "unknown option --force"},
      {{"2", "dir", "more"}, 0, "too many arguments: more"},
      {{"2", "dir", "-x"}, 0, "unknown option -x"},  // an option wherever it is
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    kit::FakePlatform fake;
    std::vector<const char*> argv{"ballotra", "attach"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    try {
      AttachArguments got = ReadAttachArguments(int(argv.size()), argv.data());
      EXPECT_EQ(got.node, c.node);
      EXPECT_EQ(got.directory, c.directoryOrProblem);
      EXPECT_EQ(fake.ProcessErrors(), "");
    } catch (const kit::ExitCalled& e) {
      EXPECT_EQ(c.node, 0) << "refused";
      EXPECT_EQ(e.code, 2);
      EXPECT_EQ(fake.ProcessErrors(),
                "ballotra attach: " + c.directoryOrProblem + "\nUsage: ballotra attach NODE [DIRECTORY]\n");
    }
    EXPECT_EQ(fake.ProcessOutput(), "");
  }
}

TEST(CommandLineTest, LocalLoginRunsWhenMet) {
  // Options after -L are read after the box has closed.
  static int nodeAtLogin;
  nodeAtLogin = -1;
  kit::ResetKitState();
  sessionState = SessionState{};
  const char* argv[] = {"BALLOTRA", "-N3", "-L", "-N9"};
  ReadCommandLine(4, argv, [] { nodeAtLogin = kitControl.nodeNumber; });
  EXPECT_EQ(nodeAtLogin, 3);
  EXPECT_EQ(kitControl.nodeNumber, 9);
}

TEST(CopyOptionValueTest, CutsToCapacity) {
  char field[6];
  std::memset(field, 'z', sizeof field);
  CopyOptionValue(field, 5, "-Pabcdefgh");
  EXPECT_STREQ(field, "abcde");
  CopyOptionValue(field, 5, "-P");
  EXPECT_STREQ(field, "");
  CopyOptionValue(field, 5, "-Pab");
  EXPECT_STREQ(field, "ab");
}

}  // namespace
