// --help and --version of both programs, run as a sysop runs them: on a terminal,
// in a directory holding everything they could otherwise read or change.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
       {"-L ",    "-M ",         "-Pdir", "-Nn",  "-Sn",     "-Cname",         "-LOG",     "-NAD",
        "-RDBPS", "-Hhost:port", "-Hn",   "-RAW", "-TELNET", "-STDIO",         "-CONSOLE", "-UTF8",
        "-F,",    "-FNQ",        "-FQ",   "-FA",  "-FC",     "attach N [DIR]", "--help",   "--version"}) {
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

}  // namespace
