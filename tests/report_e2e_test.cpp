// ballotra-report as a sysop's nightly event runs it: the real binary in a door's
// directory with question files put together from the published offsets, its
// screens set against the real door's own over a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "tests/harness.h"
#include "tests/net_text.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::TempDir;
using testrec::Question;
using testtext::Count;

struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome Report(const TempDir& dir, const std::vector<std::string>& args) {
  Door program(dir);
  program.StartProgram(REPORT_BINARY, args, harness::Line::kPipe, {{"TZ", "UTC"}});
  Outcome run;
  run.code = program.Wait();
  run.out = program.Sent();
  run.err = program.Stderr();
  return run;
}

constexpr char kReset[] = "\033[0m";

// POSIX seconds as ISO 8601 UTC, by the C library, to check the report's own.
std::string Iso8601(int64_t seconds) {
  std::time_t t = std::time_t(seconds);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// What the door sent for the results screen in bytes: from its clear (the form
// feed and, for ANSI, ESC[2J ESC[H) to the end of the voter line, or of the
// no-votes text, before the prompt.
std::string ScreenBody(const std::string& sent) {
  size_t start = sent.rfind('\f');
  if (start == std::string::npos) return "no clear in: " + sent;
  start += 1;
  if (sent.compare(start, 7, "\033[2J\033[H") == 0) start += 7;
  size_t voters = sent.find("PEOPLE WHO VOTED", start);
  size_t end = voters != std::string::npos ? sent.find("\n\r", voters) + 2
                                           : sent.find("\n\n\r", sent.find("Nobody has voted", start)) + 3;
  return sent.substr(start, end - start);
}

// Question 1 has votes so that the walk's prompt stands before question 2, the
// one compared: the walk then clears as it does between any two screens.
const std::string kFirst = Question{}.Bytes();

struct Subject {
  const char* what;
  std::string record;
};

std::vector<Subject> Subjects() {
  Question twoLine{.text = "Best editor? \x82t\xE9 \x01",
                   .lines = {"A line editor", "for the brave", "A full screen", "", "None", "of them"},
                   .answerCount = 3,
                   .votes = {900, 100, 0},
                   .voters = 1000,
                   .flags = testrec::kAnon,
                   .creator = "Hidden Person"};
  Question oneLine{.text = "Favourite season?",
                   .lines = {"Spring", "Summer", "Autumn", "Winter"},
                   .answerCount = 4,
                   .votes = {3, 5, 0, 5},
                   .voters = 10,
                   .flags = testrec::kOneLine | testrec::kMulti,
                   .creator = "Someone Else"};
  Question none{.text = "Nobody yet?", .votes = {0, 0, 0}, .voters = 0};
  return {{"one-line, two answers at the top", oneLine.Bytes()},
          {"two-line, anonymous", twoLine.Bytes()},
          {"nobody voted", none.Bytes()}};
}

// The door's results walk (R) for a caller with or without ANSI, screen 2.
std::string DoorScreen(const TempDir& dir, bool ansi) {
  Caller caller;
  caller.graphics = ansi ? "GR" : "NG";
  dir.Write("DOOR.SYS", harness::DoorSys(caller));
  Door door(dir);
  door.Start({"-NAD"}, harness::Line::kPipe, {{"TZ", "UTC"}});
  if (!door.WaitFor("Enter yer choice")) return "no menu";
  door.Type("R");
  if (!door.WaitFor("stop ")) return "no first screen";
  door.Take();
  door.Type("\r");
  if (!door.WaitFor("to continue")) return "no second screen";
  std::string sent = door.Take();
  door.CloseLine();
  door.Wait();
  return ScreenBody(sent);
}

TEST(ReportE2eTest, ScreensAreTheBytesOfTheDoorsResultsWalk) {
  struct Scheme {
    const char* config;
  } schemes[] = {{"ColorScheme DEF\r\n"}, {"ColorScheme TNW\r\n"}, {"ColorScheme TNW\r\nColoredResults No\r\n"}};
  for (const Scheme& scheme : schemes) {
    for (const Subject& subject : Subjects()) {
      for (bool ansi : {true, false}) {
        SCOPED_TRACE(std::string(scheme.config) + subject.what + (ansi ? ", ans" : ", asc"));
        TempDir dir;
        dir.Write("BALLOTRA.CFG", std::string("ViewUnanswered Yes\r\n") + scheme.config);
        dir.Write("BALLOTRA.QST", kFirst + subject.record);
        std::string door = DoorScreen(dir, ansi);
        ASSERT_NE(door.find(" voted on this question yet" + std::string(ansi ? "" : ".")) == std::string::npos
                      ? door.find("PEOPLE WHO VOTED")
                      : 0,
                  std::string::npos)
            << door;
        Outcome run = Report(dir, {"--format", ansi ? "ans" : "asc", "--question", "2"});
        ASSERT_EQ(run.code, 0) << run.err;
        std::string block = run.out;
        if (ansi) {
          ASSERT_TRUE(block.ends_with(kReset));
          block.resize(block.size() - std::string(kReset).size());
        } else {
          EXPECT_EQ(block.find('\033'), std::string::npos);
        }
        EXPECT_EQ(block, door);
      }
    }
  }
}

// utf8 is for terminals and mail: its lines end with LF alone. asc keeps the
// door's LF CR, as a bulletin the BBS sends on needs them.
TEST(ReportE2eTest, Utf8IsThePlainFormInUtf8WithLfLineEnds) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", Question{.text = "Caf\x82 or th\x82?", .flags = testrec::kOneLine}.Bytes() +
                                Question{.text = "Nobody yet?", .votes = {0, 0, 0}, .voters = 0}.Bytes());
  Outcome plain = Report(dir, {"--format", "asc"});
  Outcome utf8 = Report(dir, {"--format=utf8"});
  ASSERT_EQ(plain.code, 0);
  ASSERT_EQ(utf8.code, 0);
  EXPECT_NE(plain.out.find("Caf\x82 or th\x82?\n\r"), std::string::npos);
  EXPECT_NE(utf8.out.find("Caf\xC3\xA9 or th\xC3\xA9?\n"), std::string::npos);
  EXPECT_EQ(utf8.out.find('\r'), std::string::npos) << utf8.out;
  EXPECT_TRUE(utf8.out.ends_with("\n"));
  std::string expected = plain.out;
  for (size_t at; (at = expected.find('\x82')) != std::string::npos;) expected.replace(at, 1, "\xC3\xA9");
  for (size_t at; (at = expected.find("\n\r")) != std::string::npos;) expected.erase(at + 1, 1);
  EXPECT_EQ(utf8.out, expected);
}

// Every question once, in file order, an empty line between two; what a sysop
// asks for picks among them.
TEST(ReportE2eTest, ChoosesTheQuestionsShown) {
  TempDir dir;
  dir.Write(
      "BALLOTRA.QST",
      Question{.text = "First", .creator = "Open Creator"}.Bytes() +
          Question{.text = "Gone", .flags = testrec::kOneLine | testrec::kDel}.Bytes() +
          Question{.text = "Unvoted", .votes = {0, 0, 0}, .voters = 0}.Bytes() +
          Question{.text = "Secret", .flags = testrec::kOneLine | testrec::kAnon, .creator = "Shy Caller"}.Bytes());
  // Level 65535 would make any caller the sysop; a report is nobody's call.
  dir.Write("BALLOTRA.CFG", "SysopSecurity 0\r\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  } cases[] = {
      {{}, {"First", "Unvoted", "Secret"}},
      {{"--voted-only"}, {"First", "Secret"}},
      {{"--question", "3"}, {"Unvoted"}},
      {{"--question", "4", "--voted-only"}, {"Secret"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--format", "asc"});
    Outcome run = Report(dir, args);
    SCOPED_TRACE(run.out);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> shown;
    for (const char* text : {"First", "Gone", "Unvoted", "Secret"}) {
      size_t at = run.out.find(std::string(text) + "\n");
      if (at != std::string::npos && (at == 0 || run.out.compare(at - 4, 4, "\n\r\n\r") == 0)) shown.push_back(text);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(run.out.find("Shy Caller"), std::string::npos);
    EXPECT_EQ(run.out.find("Anonymously"), std::string::npos);
  }
  Outcome all = Report(dir, {"--format", "asc"});
  EXPECT_NE(all.out.find("Question created by Open Creator on"), std::string::npos);
  EXPECT_NE(all.out.find("Question created by Anonymous on"), std::string::npos);

  for (const char* missing : {"2", "5"}) {
    Outcome run = Report(dir, {"--question", missing});
    EXPECT_EQ(run.code, 1) << missing;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("question " + std::string(missing) + " is not in BALLOTRA.QST"), std::string::npos);
  }
  EXPECT_EQ(Report(dir, {"--question", "3", "--voted-only"}).code, 1);
}

// A damaged file shows as the door shows it: whole records of the first 400, an
// answer count held to the layout's limit.
TEST(ReportE2eTest, DamagedQuestionFileGivesTheDoorsClampedView) {
  TempDir dir;
  Question wild{.text = "Wild count", .answerCount = 99, .votes = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  Question negative{.text = "Negative count", .answerCount = -3};
  Question twoLine{.text = "Two-line wild", .lines = {}, .answerCount = 12, .flags = 0};
  std::string file = wild.Bytes() + negative.Bytes() + twoLine.Bytes();
  for (int i = 3; i < 402; ++i) file += Question{.text = "Q" + std::to_string(i + 1)}.Bytes();
  file += std::string(100, '\x7F');  // a cut-off tail
  dir.Write("BALLOTRA.QST", file);
  Outcome run = Report(dir, {"--format", "asc"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Count(run.out, "PEOPLE WHO VOTED"), 400u);
  EXPECT_NE(run.out.find("\n\rQ400\n\r"), std::string::npos);
  EXPECT_EQ(run.out.find("Q401"), std::string::npos);
  // 15 rows for the wild one-line count, none for the negative one, 7 answers of
  // two rows for the two-line one.
  auto rowsOf = [&](const std::string& text) {
    size_t from = run.out.find(text + "\n\r");
    size_t to = run.out.find("PEOPLE WHO VOTED", from);
    return Count(run.out.substr(from, to - from), "%     ");
  };
  EXPECT_EQ(rowsOf("Wild count"), 15);
  EXPECT_EQ(rowsOf("Negative count"), 0);
  EXPECT_EQ(rowsOf("Two-line wild"), 7);
}

struct FileStamp {
  std::string bytes;
  int64_t mtimeNs = 0;
};

FileStamp Stamp(const TempDir& dir, const char* name) {
  struct stat st {};
  ::stat(dir.PathOf(name).c_str(), &st);
  return {dir.Read(name).value_or("missing"), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

TEST(ReportE2eTest, NeverWritesTheDataFiles) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", kFirst + Question{.text = "Second"}.Bytes());
  dir.Write("BALLOTRA.USR", testrec::UserBytes("Jane Doe", {{0, 1}}));
  for (const char* name : {"BALLOTRA.QST", "BALLOTRA.USR"}) {
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(dir.PathOf(name).c_str(), past), 0);
  }
  FileStamp qst = Stamp(dir, "BALLOTRA.QST"), usr = Stamp(dir, "BALLOTRA.USR");
  for (const char* format : {"ans", "asc", "utf8", "html", "json", "csv"})
    EXPECT_EQ(Report(dir, {"--format", format}).code, 0) << format;
  EXPECT_EQ(Report(dir, {"--check"}).code, 0);
  EXPECT_EQ(Report(dir, {"--output", "OUT.ANS"}).code, 0);
  for (auto [name, before] : {std::pair{"BALLOTRA.QST", qst}, std::pair{"BALLOTRA.USR", usr}}) {
    FileStamp after = Stamp(dir, name);
    EXPECT_EQ(after.bytes, before.bytes) << name;
    EXPECT_EQ(after.mtimeNs, before.mtimeNs) << name;
  }
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.QST", "BALLOTRA.USR", "OUT.ANS"}));
}

// A bulletin another node is showing: its reader keeps the old file, whole, and
// the name has the whole new one, with the sysop's permission bits.
TEST(ReportE2eTest, OutputIsReplacedInOneStep) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", kFirst);
  const std::string old(50000, 'o');
  dir.Write("POLLS.ANS", old);
  ASSERT_EQ(::chmod(dir.PathOf("POLLS.ANS").c_str(), 0604), 0);
  int reader = ::open(dir.PathOf("POLLS.ANS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  char head[10];
  ASSERT_EQ(::read(reader, head, sizeof head), ssize_t(sizeof head));

  Outcome run = Report(dir, {"--format", "ans", "--output", "POLLS.ANS"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::string rest(old.size(), '\0');
  ssize_t got = ::read(reader, rest.data(), rest.size());
  ::close(reader);
  EXPECT_EQ(std::string(head, sizeof head) + rest.substr(0, size_t(std::max<ssize_t>(got, 0))), old);
  EXPECT_EQ(dir.Read("POLLS.ANS"), Report(dir, {"--format", "ans"}).out);
  struct stat st {};
  ASSERT_EQ(::stat(dir.PathOf("POLLS.ANS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  // A missing file is made; --output is taken from where the report started,
  // --dir or not.
  TempDir elsewhere;
  Door program(elsewhere);
  program.StartProgram(REPORT_BINARY, {"--dir", dir.Path(), "--format", "asc", "--output", "NEW.ASC"},
                       harness::Line::kPipe, {{"TZ", "UTC"}});
  ASSERT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(elsewhere.Read("NEW.ASC"), Report(dir, {"--format", "asc"}).out);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BALLOTRA.QST", "POLLS.ANS"}));

  Outcome refused = Report(dir, {"--output", dir.PathOf("no-such-dir/POLLS.ANS")});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("unable to write"), std::string::npos);
  EXPECT_EQ(refused.err,
            "ballotra-report: unable to write " + dir.PathOf("no-such-dir/POLLS.ANS") + ": No such file or directory\n")
      << "the cause, not only the failure";
}

// A report killed between its new file and the rename leaves that file beside
// the output; the next report to the name removes it once it is a minute old,
// and leaves a younger one, which another report may still be writing.
TEST(ReportE2eTest, StaleNewFilesBesideTheOutputAreRemoved) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", kFirst);
  dir.Write("POLLS.ANS.Ab12Cd", "half a report");
  dir.Write("POLLS.ANS.Xy34Ef", "half a report");
  dir.Write("OTHER.ANS.Gh56Ij", "another output's");
  const struct timespec anHourAgo[2] = {{harness::NowSeconds() - 3600, 0}, {harness::NowSeconds() - 3600, 0}};
  for (const char* old : {"POLLS.ANS.Ab12Cd", "OTHER.ANS.Gh56Ij"})
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.PathOf(old).c_str(), anHourAgo, 0), 0);
  ASSERT_EQ(Report(dir, {"--output", "POLLS.ANS"}).code, 0);
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"BALLOTRA.QST", "OTHER.ANS.Gh56Ij", "POLLS.ANS", "POLLS.ANS.Xy34Ef"}));
}

// An output that is one of the door's own files, under any of its names, or a
// name the door would take for one, is refused before anything is written: the
// callers' answers, the door's setup, its drop file and log stay as they were.
TEST(ReportE2eTest, RefusesToWriteOverAFileTheDoorKeeps) {
  TempDir dir;    // the door's
  TempDir start;  // where the sysop runs the report
  auto run = [&](const std::vector<std::string>& args) {
    Door program(start);
    program.StartProgram(REPORT_BINARY, args, harness::Line::kPipe, {{"TZ", "UTC"}});
    Outcome outcome;
    outcome.code = program.Wait();
    outcome.err = program.Stderr();
    return outcome;
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"BALLOTRA.QST", kFirst},
      {"BALLOTRA.USR", testrec::UserBytes("Jane Doe", {{0, 1}})},
      {"BALLOTRA.CFG", "LogFileName logs/POLL.LOG\r\n"},
      {"DOOR.SYS", harness::DoorSys({})},
      {"BADUSERS.TXT", "Bad Caller\r\n"},
      {"logs/POLL.LOG", "\r\n----------  Mon 04 Mar 96, BaLlOtRa\r\n"}};
  ASSERT_TRUE(std::filesystem::create_directory(dir.PathOf("logs")));
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  ASSERT_EQ(::link(dir.PathOf("BALLOTRA.USR").c_str(), dir.PathOf("USERS.BAK").c_str()), 0);
  ASSERT_EQ(::symlink(dir.PathOf("BALLOTRA.USR").c_str(), start.PathOf("users").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path().c_str(), start.PathOf("door").c_str()), 0);
  const std::string folder = std::filesystem::path(dir.Path()).filename();

  for (const std::string& output :
       {dir.PathOf("BALLOTRA.USR"), dir.PathOf("./BALLOTRA.QST"), dir.Path() + "/../" + folder + "/BALLOTRA.USR",
        std::string("door/BALLOTRA.USR"),  // a directory's symbolic link
        std::string("users"),              // the file's own
        dir.PathOf("USERS.BAK"),           // a hard link
        dir.PathOf("ballotra.usr"),        // another case: a name the door's own would take
        dir.PathOf("BALLOTRA.TMP"), dir.PathOf("BALLOTRA.PCK"), dir.PathOf("BALLOTRA.CFG"), dir.PathOf("logs/POLL.LOG"),
        std::string("door/logs/poll.log"), dir.PathOf("door.sys"), dir.PathOf("DORINFO3.DEF"),
        dir.PathOf("BADUSERS.TXT"), dir.PathOf("ballotra-node2.sock")}) {
    SCOPED_TRACE(output);
    Outcome refused = run({"--dir", dir.Path(), "--output", output});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "ballotra-report: unable to write " + output + ": a file the door keeps\n");
  }
  for (const auto& [name, bytes] : files) EXPECT_EQ(dir.Read(name), bytes) << name;
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"BADUSERS.TXT", "BALLOTRA.CFG", "BALLOTRA.QST", "BALLOTRA.USR",
                                                   "DOOR.SYS", "USERS.BAK", "logs"}));
  EXPECT_EQ(start.Files(), (std::vector<std::string>{"door", "users"}));
  // Any other name in the door's directory is the sysop's to use.
  EXPECT_EQ(run({"--dir", dir.Path(), "--output", dir.PathOf("BALLOTRA.ANS")}).code, 0);

  // DoorDir: the data files where it moves the door, the configuration where it starts.
  TempDir moved;
  ASSERT_TRUE(std::filesystem::create_directory(moved.PathOf("data")));
  moved.Write("BALLOTRA.CFG", "DoorDir data\r\n");
  moved.Write("data/BALLOTRA.QST", kFirst);
  moved.Write("data/BALLOTRA.USR", files[1].second);
  for (const char* name : {"data/BALLOTRA.USR", "data/BALLOTRA.NQS", "BALLOTRA.CFG", "BALLOTRA.USR"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run({"--dir", moved.Path(), "--output", moved.PathOf(name)}).code, 1);
  }
  EXPECT_EQ(moved.Read("data/BALLOTRA.USR"), files[1].second);
  EXPECT_EQ(moved.Read("BALLOTRA.CFG"), "DoorDir data\r\n");
  EXPECT_EQ(run({"--dir", moved.Path(), "--output", moved.PathOf("data/POLLS.ANS")}).code, 0);
}

// The door's hold: a report waits while a door holds the question file, and reads
// it once the door lets go.
TEST(ReportE2eTest, WaitsWhileADoorHoldsTheQuestionFile) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", kFirst);
  int fd = ::open(dir.PathOf("BALLOTRA.QST").c_str(), O_RDWR | O_CLOEXEC);  // not the report's too
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  auto start = std::chrono::steady_clock::now();
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(fd);
  });
  Outcome run = Report(dir, {"--format", "asc"});
  release.join();
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_NE(run.out.find("Best colour?"), std::string::npos);
}

// A door that holds the question file past the wait: the report gives up and
// says so, and a report started where the directory is gone cannot place a
// relative --output.
TEST(ReportE2eTest, AHungNodeAndAVanishedStartDirectoryAreTold) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", kFirst);
  int fd = ::open(dir.PathOf("BALLOTRA.QST").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  Door held(dir);
  held.StartProgram(REPORT_BINARY, {"--format", "asc"}, harness::Line::kPipe);
  EXPECT_EQ(held.Wait(30000), 1);
  EXPECT_EQ(held.Stderr(), "ballotra-report: BALLOTRA.QST stayed held by a door for 20 seconds\n");
  EXPECT_EQ(held.Sent(), "");
  ::close(fd);

  // Started in a directory that is removed before it runs.
  TempDir gone;
  int reported[2];
  ASSERT_EQ(::pipe(reported), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(gone.Path().c_str()) != 0 || ::rmdir(gone.Path().c_str()) != 0) ::_exit(126);
    ::dup2(reported[1], 2);
    ::execl(REPORT_BINARY, REPORT_BINARY, "--dir", dir.Path().c_str(), "--output", "POLLS.ASC", nullptr);
    ::_exit(127);
  }
  ::close(reported[1]);
  std::string err;
  char buffer[256];
  for (ssize_t n; (n = ::read(reported[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
  ::close(reported[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "ballotra-report: cannot tell where the report was started, for POLLS.ASC; give it a full path\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"BALLOTRA.QST"});
}

// A backup while callers vote: both files copied under the door's holds, the
// copies byte for byte; a node's hold is waited for; the door's own directory,
// under any spelling, is refused, and a missing place says why.
TEST(ReportE2eTest, BackupCopiesBothFilesUnderTheDoorsHolds) {
  TempDir dir, copies;
  const std::string users = testrec::UserBytes("Jane Doe", {{0, 1}}) + testrec::UserBytes("Bob", {{0, 2}});
  dir.Write("BALLOTRA.QST", kFirst);
  dir.Write("BALLOTRA.USR", users);
  int fd = ::open(dir.PathOf("BALLOTRA.USR").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  auto start = std::chrono::steady_clock::now();
  std::thread release([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(fd);
  });
  Outcome run = Report(dir, {"--backup", copies.Path()});
  release.join();
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400)) << "the hold was waited for";
  EXPECT_EQ(copies.Read("BALLOTRA.QST"), kFirst);
  EXPECT_EQ(copies.Read("BALLOTRA.USR"), users);
  EXPECT_EQ(run.out,
            copies.PathOf("BALLOTRA.QST") + ": 1 questions\n" + copies.PathOf("BALLOTRA.USR") + ": 2 callers\n");

  for (const std::string& own : {std::string("."), dir.Path(), dir.Path() + "/./"}) {
    SCOPED_TRACE(own);
    Outcome refused = Report(dir, {"--dir", dir.Path(), "--backup", own});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "ballotra-report: unable to back up into " + own + ": the door's own directory\n");
    EXPECT_EQ(dir.Read("BALLOTRA.USR"), users);
  }
  // A board of a network: its BALLOTRA.NET goes with them.
  const std::string net = "BALLOTRA.NET 1\nboard 21:1/100\nserial 1\nend\n";
  dir.Write("BALLOTRA.NET", net);
  Outcome networked = Report(dir, {"--backup", copies.Path()});
  EXPECT_EQ(networked.code, 0) << networked.err;
  EXPECT_EQ(copies.Read("BALLOTRA.NET"), net);
  EXPECT_EQ(networked.out, copies.PathOf("BALLOTRA.QST") + ": 1 questions\n" + copies.PathOf("BALLOTRA.USR") +
                               ": 2 callers\n" + copies.PathOf("BALLOTRA.NET") +
                               ": what the board knows of the network\n");

  Outcome missing = Report(dir, {"--dir", dir.Path(), "--backup", copies.PathOf("none")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "ballotra-report: unable to back up into " + copies.PathOf("none") + ": " +
                             copies.PathOf("none") + "/BALLOTRA.QST: No such file or directory\n");
}

// The formats for scripts and the check, as the nightly event runs them: the
// program's own output, its exit status and the file it leaves.
TEST(ReportE2eTest, PageDataAndCheckFromTheProgram) {
  TempDir dir;
  Question hostile{.text = "<script>alert(1)</script>",
                   .lines = {"=1+1", "Blue"},
                   .answerCount = 2,
                   .votes = {3, 1},
                   .voters = 4,
                   .flags = testrec::kOneLine,
                   .creator = "Jane Doe"};
  dir.Write("BALLOTRA.QST", hostile.Bytes());
  dir.Write("BALLOTRA.USR", testrec::UserBytes("Jane Doe", {{0, 1}}));
  // The configuration as the door reads it: any spelling of its name.
  dir.Write("ballotra.cfg", "SystemName   Tom & Jerry's <BBS>  ; the board\r\n");

  ASSERT_EQ(Report(dir, {"--format", "html", "--output", "polls.html"}).code, 0);
  std::string page = dir.Read("polls.html").value_or("");
  EXPECT_NE(page.find("<title>Tom &amp; Jerry&#39;s &lt;BBS&gt;: poll results</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h1>Tom &amp; Jerry&#39;s &lt;BBS&gt;: poll results</h1>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("75%"), std::string::npos);

  const int64_t before = harness::NowSeconds();
  Outcome json = Report(dir, {"--format", "json"});
  const int64_t after = harness::NowSeconds();
  ASSERT_EQ(json.code, 0);
  EXPECT_TRUE(json.out.starts_with("{\n  \"board\": \"Tom & Jerry's <BBS>\",\n  \"generated\": \"")) << json.out;
  const size_t at = json.out.find("\"generated\": \"") + 14;
  const std::string generated = json.out.substr(at, json.out.find('"', at) - at);
  EXPECT_TRUE(generated >= Iso8601(before) && generated <= Iso8601(after)) << generated;
  EXPECT_NE(json.out.find("{\"number\": 1, \"text\": \"=1+1\", \"votes\": 3"), std::string::npos) << json.out;
  Outcome csv = Report(dir, {"--format", "csv"});
  ASSERT_EQ(csv.code, 0);
  EXPECT_TRUE(
      csv.out.starts_with("question,question text,answer,answer text,votes,percent,voters,created,creator\r\n"
                          "1,<script>alert(1)</script>,1,'=1+1,3,75,4,2023-11-14T22:13:20Z,Jane Doe\r\n"))
      << csv.out;
  // A spreadsheet's mark, asked for before or after the format, and in a file too.
  EXPECT_EQ(Report(dir, {"--bom", "--format", "csv"}).out, "\xEF\xBB\xBF" + csv.out);
  ASSERT_EQ(Report(dir, {"--format=csv", "--bom", "--output", "polls.csv"}).code, 0);
  EXPECT_EQ(dir.Read("polls.csv"), "\xEF\xBB\xBF" + csv.out);

  Outcome sound = Report(dir, {"--check"});
  EXPECT_EQ(sound.code, 0);
  EXPECT_EQ(sound.out.find("info:"), sound.out.empty() ? std::string::npos : 0) << sound.out;
  dir.Write("BALLOTRA.QST", hostile.Bytes() + "odd");
  Outcome damaged = Report(dir, {"--check"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.out.find("BALLOTRA.QST"), std::string::npos) << damaged.out;

  // A network file whose question is not at its record.
  dir.Write("BALLOTRA.QST", hostile.Bytes());
  std::string net = "BALLOTRA.NET 1\nboard 1:1/1\nserial 2\narea - 0\nquestion 1:1/1#1 1:1/1 1 live 1 0 0 0 0\nend\n";
  dir.Write("BALLOTRA.NET", net);
  Outcome outOfStep = Report(dir, {"--check"});
  EXPECT_EQ(outOfStep.code, 1);
  EXPECT_NE(outOfStep.out.find("BALLOTRA.NET: 1:1/1#1 is at question 2, past the 1 questions of BALLOTRA.QST.\n"),
            std::string::npos)
      << outOfStep.out;
  dir.Write("BALLOTRA.NET", net.replace(net.find(" 1 live"), 7, " 0 live"));
  EXPECT_EQ(Report(dir, {"--check"}).code, 0);
}

TEST(ReportE2eTest, UsageErrorsAndMissingFiles) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--format", "pdf"}, 2, "unknown format pdf"},
      {{"--format"}, 2, "--format needs a value"},
      {{"--question", "0"}, 2, "from 1 to 400"},
      {{"--question", "401"}, 2, "from 1 to 400"},
      {{"--question", "x1"}, 2, "from 1 to 400"},
      {{"--output", ""}, 2, "--output needs a value"},
      {{"--voted-only=yes"}, 2, "unknown option"},
      {{"-M"}, 2, "unknown option -M"},
      {{"--bom"}, 2, "--bom is only for --format csv"},
      {{"--format", "json", "--bom"}, 2, "--bom is only for --format csv"},
      {{"--bom", "--format", "utf8"}, 2, "--bom is only for --format csv"},
      {{"--bom=yes", "--format", "csv"}, 2, "unknown option --bom=yes"},
      {{}, 1, "no BALLOTRA.QST in"},
      {{"--dir", dir.PathOf("nowhere")}, 1, "cannot enter the directory"},
  };
  for (const Case& c : cases) {
    Outcome run = Report(dir, c.args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // The kit's own one-line start-up message goes to standard error, never into the
  // report's output.
  TempDir misconfigured;
  misconfigured.Write("BALLOTRA.CFG", "DoorDir " + misconfigured.PathOf("gone") + "\r\n");
  Outcome fatal = Report(misconfigured, {"--format", "json"});
  EXPECT_EQ(fatal.code, 1);
  EXPECT_EQ(fatal.out, "");
  EXPECT_NE(fatal.err.find("door directory"), std::string::npos) << fatal.err;
  Outcome help = Report(dir, {"--question", "0", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: ballotra-report"));
  Outcome version = Report(dir, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ballotra-report (ballotra) " BALLOTRA_VERSION "\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{});
}

// What the report cannot read or write is said with its cause on standard error,
// its output left empty: a question file that is no file, a full standard output.
TEST(ReportE2eTest, ReadAndWriteFailuresSayWhy) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("BALLOTRA.QST"));
  Outcome unread = Report(dir, {"--format", "json"});
  EXPECT_EQ(unread.code, 1);
  EXPECT_EQ(unread.out, "");
  EXPECT_EQ(unread.err, "ballotra-report: unable to read BALLOTRA.QST: Is a directory\n");

  TempDir full;
  full.Write("BALLOTRA.QST", Question{}.Bytes());
  Door program(full);
  program.StartProgram("/bin/sh", {"-c", std::string(REPORT_BINARY) + " --format json >/dev/full"},
                       harness::Line::kPipe);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_EQ(program.Stderr(), "ballotra-report: unable to write the standard output: No space left on device\n");
}

// A network question shows its origin and how many boards its totals count, in the
// data and on the screens and the page; a local one's output is as without NET.
TEST(ReportE2eTest, NetworkQuestionsTellTheirOriginAndBoards) {
  TempDir dir;
  const Question shared{.text = "Tea or coffee?",
                        .lines = {"Tea", "Coffee"},
                        .answerCount = 2,
                        .votes = {4, 3},
                        .voters = 7,
                        .flags = testrec::kOneLine,
                        .creator = "Some One @ Other Board"};
  const Question local{.text = "Local one?", .lines = {"Yes", "No"}, .answerCount = 2, .votes = {1, 1}, .voters = 2};
  dir.Write("BALLOTRA.QST", shared.Bytes() + local.Bytes());
  const std::string localOnly = [&] {
    TempDir alone;
    alone.Write("BALLOTRA.QST", local.Bytes());
    return Report(alone, {"--format", "json"}).out;
  }();
  dir.Write("BALLOTRA.NET", nettext::File("21:1/100", 1,
                                          {{.gid = "21:2/200#5",
                                            .origin = "21:2/200",
                                            .originName = "Other Board",
                                            .record = 0,
                                            .text = "Tea or coffee?",
                                            .lines = {"Tea", "Coffee"},
                                            .tallies = {{"21:2/200", 3, {2, 1}}, {"21:3/300", 2, {1, 1}}}}}));
  const std::string network =
      "NetworkAddress 21:1/100\r\nNetworkArea BALLOTRA.POLLS\r\nNetworkBase msgbase/polls\r\n"
      "NetworkOutbound outbound\r\nNetworkName Test Board\r\n";
  dir.Write("BALLOTRA.CFG", network);

  Outcome json = Report(dir, {"--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"creator\": \"Some One @ Other Board\",\n      \"created\": \"2023-11-14T22:13:20Z\",\n"
                          "      \"gid\": \"21:2/200#5\",\n      \"origin\": \"21:2/200\",\n"
                          "      \"originName\": \"Other Board\",\n      \"boards\": 3\n    },"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(testtext::Count(json.out, "\"gid\""), 1) << "the local question has none";
  // The local question's object is as in a report of it alone (its number aside).
  const size_t second = json.out.find("\"number\": 2,\n      \"text\": \"Local one?\"");
  ASSERT_NE(second, std::string::npos);
  const size_t first = localOnly.find("\"number\": 1,\n      \"text\": \"Local one?\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(json.out.substr(second + 12), localOnly.substr(first + 12));

  Outcome screens = Report(dir, {"--format", "asc"});
  ASSERT_EQ(screens.code, 0);
  EXPECT_NE(screens.out.find("              PEOPLE WHO VOTED: 7\n\r              BOARDS COUNTED: 3\n\r"),
            std::string::npos)
      << screens.out;
  EXPECT_EQ(testtext::Count(screens.out, "BOARDS COUNTED"), 1);
  Outcome page = Report(dir, {"--format", "html"});
  EXPECT_NE(page.out.find("<p class=\"voters\">Boards counted: 3, posted on Other Board (21:2/200)</p>"),
            std::string::npos)
      << page.out;

  // With network polls off NET is not read: every question is a local one.
  dir.Write("BALLOTRA.CFG", "");
  EXPECT_EQ(Report(dir, {"--format", "json"}).out.find("\"gid\""), std::string::npos);
  // A NET that does not read is told, and the totals are reported all the same.
  dir.Write("BALLOTRA.CFG", network);
  dir.Write("BALLOTRA.NET", "BALLOTRA.NET 99\nend\n");
  Outcome damaged = Report(dir, {"--format", "json"});
  EXPECT_EQ(damaged.code, 0);
  EXPECT_NE(damaged.err.find("unable to read "), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("BALLOTRA.NET"), std::string::npos) << damaged.err;
  EXPECT_EQ(damaged.out.find("\"gid\""), std::string::npos);
  EXPECT_NE(damaged.out.find("\"voters\": 7"), std::string::npos);
}

}  // namespace
