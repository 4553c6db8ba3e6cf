// --help and --version of both programs, run as a sysop runs them: on a terminal,
// in a directory holding everything they could otherwise read or change.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Door;
using harness::Line;
using harness::TempDir;

// What a terminal shows of text a program writes with the pty's output processing
// (ONLCR) on, as every fresh pty has it.
std::string OnTerminal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The modes of a pty nobody has touched: what the harness's pty starts with.
termios FreshPtyModes() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios modes{};
  EXPECT_GE(master, 0);
  EXPECT_EQ(tcgetattr(master, &modes), 0);
  close(master);
  return modes;
}

void ExpectSameModes(const termios& want, const termios& got) {
  EXPECT_EQ(want.c_iflag, got.c_iflag);
  EXPECT_EQ(want.c_oflag, got.c_oflag);
  EXPECT_EQ(want.c_cflag, got.c_cflag);
  EXPECT_EQ(want.c_lflag, got.c_lflag);
  EXPECT_EQ(want.c_cc[VMIN], got.c_cc[VMIN]);
  EXPECT_EQ(want.c_cc[VTIME], got.c_cc[VTIME]);
}

// A directory in which any start of the door or the tool would leave a trace: a
// remote caller's DOOR.SYS and a configuration (a session writes BALLOTRA.USR), and
// a question file with a forced question (qstconv clears the flag, -M packs).
void FillDoorDirectory(const TempDir& dir) {
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", "SysopName Sam Sysop\r\nDeleteAfter 1\r\n");
  testrec::Question q;
  q.flags = testrec::kOneLine | testrec::kForced;
  q.created = 1000;  // old enough for -M to delete
  dir.Write("BALLOTRA.QST", q.Bytes());
}

std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Files()) files[name] = dir.Read(name).value_or("");
  return files;
}

struct Ran {
  int exitCode;
  std::string shown;  // what the terminal received
};

// Runs the program on a pty in a filled door directory and checks that it left
// the directory and the terminal's modes as they were.
Ran RunOnTerminal(const char* program, const std::vector<std::string>& args) {
  TempDir dir;
  FillDoorDirectory(dir);
  const auto before = Contents(dir);
  Door door(dir);
  door.StartProgram(program, args, Line::kPty);
  Ran run{door.Wait(), door.Sent()};
  EXPECT_EQ(Contents(dir), before) << program << " touched the directory";
  auto modes = door.LineModes();
  EXPECT_TRUE(modes.has_value());
  if (modes) ExpectSameModes(FreshPtyModes(), *modes);
  EXPECT_EQ(door.Stderr(), "");
  return run;
}

TEST(UsageE2eTest, VersionIsTheProjectsAndTheDoorsOwn) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string text;
  };
  const std::string version = BALLOTRA_VERSION;
  const Case cases[] = {
      {BALLOTRA_BINARY, {"--version"}, "ballotra " + version + "\n"},
      // Anywhere among the options, even after ones that would start something.
      {BALLOTRA_BINARY, {"-M", "--version"}, "ballotra " + version + "\n"},
      {BALLOTRA_BINARY, {"attach", "2", "--version"}, "ballotra " + version + "\n"},
      {QSTCONV_BINARY, {"--version"}, "qstconv (ballotra) " + version + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (" " + c.args[0]));
    Ran run = RunOnTerminal(c.program, c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.shown, OnTerminal(c.text));
  }

  // The door's own screens name the same version as --version.
  TempDir empty;
  Door door(empty);
  door.Start({"-NAD"});
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_NE(door.Stdout().find("\nBaLlOtRa v" + version + " - No dropfile found!\n"), std::string::npos)
      << door.Stdout();
}

TEST(UsageE2eTest, HelpListsEveryOptionAndDoesNothingElse) {
  // -L first: a door that read it before --help would draw its name box.
  Ran run = RunOnTerminal(BALLOTRA_BINARY, {"-L", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.shown.rfind("Usage: ballotra", 0), 0u) << run.shown;
  EXPECT_EQ(run.shown.find('\033'), std::string::npos) << "no terminal control in the usage";
  for (const char* option :
       {"-L ",           "-M ",         "-Pdir", "-Nn",  "-Sn",     "-Cname",         "-LOG",     "-NAD",
        "-RDBPS",        "-Hhost:port", "-Hn",   "-RAW", "-TELNET", "-STDIO",         "-CONSOLE", "-UTF8",
        "-F,",           "-FNQ",        "-FQ",   "-FA",  "-FC",     "attach N [DIR]", "--help",   "--version",
        "--check-config"}) {
    EXPECT_NE(run.shown.find(option), std::string::npos) << "the usage lacks " << option;
  }
  Ran again = RunOnTerminal(BALLOTRA_BINARY, {"--help", "-L"});
  EXPECT_EQ(again.shown, run.shown);
  // The short words, in any case, and never -H with the rest as its address.
  for (const char* word : {"-h", "-H", "-help", "-Help", "-HELP", "-?"}) {
    SCOPED_TRACE(word);
    Ran shortWord = RunOnTerminal(BALLOTRA_BINARY, {"-L", word});
    EXPECT_EQ(shortWord.exitCode, 0);
    EXPECT_EQ(shortWord.shown, run.shown);
  }

  Ran tool = RunOnTerminal(QSTCONV_BINARY, {"--help"});
  EXPECT_EQ(tool.exitCode, 0);
  EXPECT_EQ(tool.shown.rfind("Usage: qstconv\r\n", 0), 0u) << tool.shown;
  EXPECT_NE(tool.shown.find("--version"), std::string::npos);
}

TEST(UsageE2eTest, SimilarArgumentsAreNotHelp) {
  // Only the exact words: the door's options are matched by prefix, --help is not,
  // and to qstconv a near miss is a usage error that converts nothing.
  TempDir dir;
  FillDoorDirectory(dir);
  const auto before = Contents(dir);
  Door tool(dir);
  tool.StartProgram(QSTCONV_BINARY, {"--hel"}, Line::kPipe);
  EXPECT_EQ(tool.Wait(), 2);
  EXPECT_EQ(tool.Sent(), "");
  EXPECT_EQ(tool.Stderr(), "qstconv: unknown argument --hel\nUsage: qstconv [--help | --version]\n");
  EXPECT_EQ(Contents(dir), before);
}

// ballotra --check-config: the report on standard output and the exit code, run in
// a door directory that it must leave as it was.
struct Checked {
  int exitCode;
  std::string out, err;
};

Checked CheckConfig(const char* config, const std::vector<std::string>& args = {"--check-config"},
                    Line line = Line::kPipe) {
  TempDir dir;
  FillDoorDirectory(dir);
  std::filesystem::remove(dir.PathOf("BALLOTRA.CFG"));
  if (config != nullptr) dir.Write("POLL.CFG", config);
  if (config != nullptr) dir.Write("BALLOTRA.CFG", config);
  const auto before = Contents(dir);
  Door door(dir);
  door.StartProgram(BALLOTRA_BINARY, args, line);
  Checked run{door.Wait(), line == Line::kPty ? door.Sent() : door.Stdout(), door.Stderr()};
  EXPECT_EQ(Contents(dir), before) << "the check touched the directory";
  if (line == Line::kPty) {
    auto modes = door.LineModes();
    EXPECT_TRUE(modes.has_value());
    if (modes) ExpectSameModes(FreshPtyModes(), *modes);
  }
  return run;
}

std::string Report(const std::vector<std::string>& lines, const char* file = "BALLOTRA.CFG") {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const size_t n = lines.size();
  return text + file +
         (n == 0 ? ": no problems\n" : ": " + std::to_string(n) + (n == 1 ? " problem\n" : " problems\n"));
}

TEST(CheckConfigE2eTest, EachProblemWithItsLine) {
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> report;
  };
  const std::string longName(45, 'x');
  const std::string longComment = "; " + std::string(254, 'c') + "Restof this comment\r\n";
  const Case cases[] = {
      {"an unknown keyword near a known one",
       "InactivityTimout 300\r\n",
       {"line 1: InactivityTimout: unknown keyword; did you mean InactivityTimeout?"}},
      {"two letters swapped, any case",
       "alowadd Yes\r\nAllowAdd Yes\r\nNOSAMEANWSER No\r\n",
       {"line 1: alowadd: unknown keyword; did you mean AllowAdd?",
        "line 3: NOSAMEANWSER: unknown keyword; did you mean NoSameAnswer?"}},
      {"an unknown keyword near none", "Frobnicate 3\r\n", {"line 1: Frobnicate: unknown keyword"}},
      {"a keyword joined to its value",
       "Node=1\r\n",
       {"line 1: Node=1: unknown keyword; did you mean Node 1? (a blank ends a keyword, not =)"}},
      {"Yes or No",
       "allowadd maybe\r\nUseHandles\r\n",
       {"line 1: allowadd: maybe: not No or Yes", "line 2: UseHandles: no value (No or Yes)"}},
      {"the door's words",
       "AnswerAdding Sometimes\r\nColorScheme Blue\r\n",
       {"line 1: AnswerAdding: Sometimes: not Never, Optional or Forced", "line 2: ColorScheme: Blue: not DEF or TNW"}},
      {"the kit's words",
       "Personality Amiga\r\nSocketTelnet maybe\r\nCallerUTF8 sure\r\nFIFOTriggerSize 2\r\n",
       {"line 1: Personality: Amiga: not Standard, RemoteAccess, Wildcat or PCBoard",
        "line 2: SocketTelnet: maybe: not No or Yes", "line 3: CallerUTF8: sure: not Auto, No or Yes",
        "line 4: FIFOTriggerSize: 2: not 1, 4, 8 or 14"}},
      {"numbers and their ranges",
       "Node 70000\r\nExitDelay 60\r\nMinSecurity -5\r\nAddSecurity 40000\r\nPortIRQ 0\r\nExitDelay soon\r\n"
       "ExitDelay\r\nMaximumDoorTime 2000\r\nPortAddress 0x3F8\r\nPortAddress 10000\r\n",
       {"line 1: Node: 70000: out of range (0 to 65535)", "line 2: ExitDelay: 60: out of range (0 to 30)",
        "line 3: MinSecurity: -5: out of range (0 to 32767)", "line 4: AddSecurity: 40000: out of range (0 to 32767)",
        "line 5: PortIRQ: 0: out of range (1 to 14)", "line 6: ExitDelay: soon: not a number (0 to 30)",
        "line 7: ExitDelay: no value (0 to 30)", "line 8: MaximumDoorTime: 2000: out of range (0 to 1440)",
        "line 9: PortAddress: 0x3F8: not a hexadecimal number (0 to FFFF)",
        "line 10: PortAddress: 10000: out of range (0 to FFFF)"}},
      {"a switch given a value",
       "DisableLogging No\r\n",
       {"line 1: DisableLogging: No: takes no value; the keyword alone switches it on"}},
      {"colours",
       "ChatUserColour bright purple\r\nChatSysopColour black\r\n",
       {"line 1: ChatUserColour: bright purple: purple is no colour word (black, blue, green, cyan, red, magenta, "
        "yellow, white, brown, grey, bright, flashing, on)",
        "line 2: ChatSysopColour: black: black on black; the default colour is kept"}},
      {"paging hours",
       "MondayPagingHours 09:00-17:00\r\nTuesdayPagingHours 25:00 8:00\r\nFridayPagingHours\r\n",
       {"line 1: MondayPagingHours: 09:00-17:00: not two times of day from 0:00 to 24:00 (as 8:00 22:00)",
        "line 2: TuesdayPagingHours: 25:00 8:00: not two times of day from 0:00 to 24:00 (as 8:00 22:00)",
        "line 3: FridayPagingHours: no value (two times of day from 0:00 to 24:00, as 8:00 22:00)"}},
      {"a custom line type",
       "CustomFileLine UserNme\r\nCustomFileLine Shoe size\r\nCustomFileLine\r\n",
       {"line 1: CustomFileLine: UserNme: not a line type; did you mean UserName?",
        "line 2: CustomFileLine: Shoe size: not a line type", "line 3: CustomFileLine: no value (a line type)"}},
      {"a text the reader cuts",
       "SysopName " + longName + "\r\n",
       {"line 1: SysopName: longer than 39 characters; the rest is cut"}},
      {"a line longer than the reader takes, a comment's included",
       longComment,
       {"line 1: longer than 256 characters; the rest is read as a line of its own",
        "line 1: Restof: unknown keyword"}},
      // Line numbers count every line, blank and comment lines, LF or CR LF.
      {"line numbers",
       "; the booth\n\nAllowAdd Yes\r\n   \t\r\nAllowAdd Maybe ; a comment\nExitDelay 99\n",
       {"line 5: AllowAdd: Maybe: not No or Yes", "line 6: ExitDelay: 99: out of range (0 to 30)"}},
      {"sound lines",
       "node 3 ; a comment\r\nFIFOTriggerSize 08\r\nPortAddress 3F8h\r\nPersonality pcboard\r\n"
       "MondayPagingHours 9:30 17:00\r\nSundayPagingHours 0:00 24:00\r\nChatUserColour bright white on blue\r\n"
       "CallerUTF8 auto\r\nLocalMode\r\nColorScheme tnw\r\nCustomFileLine username\r\nSysopName " +
           std::string(39, 'x') + "\r\nSysopSecurity 65535\r\nDeleteAfter 0\r\n" + std::string(256, ' ') + "\r\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checked run = CheckConfig(c.config.c_str());
    EXPECT_EQ(run.out, Report(c.report));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, c.report.empty() ? 0 : 1);
  }
}

// The file a session would read: BALLOTRA.CFG in any case, or -C's (before or
// after the word, cut as a session cuts it); nothing else on the line counts.
TEST(CheckConfigE2eTest, TheFileASessionWouldRead) {
  const char* bad = "ExitDelay 60\r\n";
  const std::string oneProblem = "line 1: ExitDelay: 60: out of range (0 to 30)";
  EXPECT_EQ(CheckConfig(bad, {"-CPOLL.CFG", "--check-config"}).out, Report({oneProblem}, "POLL.CFG"));
  EXPECT_EQ(CheckConfig(bad, {"--check-config", "-L", "-M", "-cPOLL.CFG"}).out, Report({oneProblem}, "POLL.CFG"));
  // The name as spelt, as a session takes it.
  EXPECT_EQ(CheckConfig(bad, {"--check-config", "-Cpoll.cfg"}).err,
            "ballotra: Unable to access configuration file poll.cfg: No such file or directory\n");
  EXPECT_EQ(CheckConfig(bad, {"-CONSOLE", "--check-config"}).out, Report({oneProblem}));

  Checked missing = CheckConfig(bad, {"--check-config", "-CNOSUCH.CFG"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "ballotra: Unable to access configuration file NOSUCH.CFG: No such file or directory\n");

  TempDir empty;
  Door none(empty);
  none.StartProgram(BALLOTRA_BINARY, {"--check-config"}, Line::kPipe);
  EXPECT_EQ(none.Wait(), 1);
  EXPECT_EQ(none.Stdout(), "");
  EXPECT_EQ(none.Stderr(), "ballotra: no BALLOTRA.CFG in " + empty.Path() +
                               " (in any case): the door reads no configuration file and keeps every default\n");
  EXPECT_EQ(empty.Files(), std::vector<std::string>{});

  // On a terminal, as a sysop runs it: the modes stay, and so does the directory.
  Checked shown = CheckConfig(bad, {"--check-config"}, Line::kPty);
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_EQ(shown.out, OnTerminal(Report({oneProblem})));

  // The sample configuration that comes with the door is sound.
  std::ifstream sample(std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/demo/BALLOTRA.CFG",
                       std::ios::binary);
  ASSERT_TRUE(sample.good());
  const std::string text((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  Checked demo = CheckConfig(text.c_str());
  EXPECT_EQ(demo.out, Report({}));
  EXPECT_EQ(demo.exitCode, 0);
}

}  // namespace
