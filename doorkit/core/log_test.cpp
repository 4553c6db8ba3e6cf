// The log in-process: the kit started locally on the fake platform, whose clock is
// UTC and fixed, and the file read back byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "testing/dropfile_samples.h"
#include "testing/file_size_limit.h"
#include "testing/kit_test.h"

namespace {

constexpr int64_t kMonday0905 = 825930312;  // Mon 4 Mar 1996, 09:05:12 UTC
constexpr int64_t kMonday1001 = 825933700;  // the same day, 10:01:40

class LogTest : public kit::KitTest {
 protected:
  LogTest() : KitTest(kit::LineKind::kNone) {}
  void SetUp() override {
    KitTest::SetUp();
    NewSession();
  }
  // A fresh kit in the same directory, as the next call's door process.
  void NewSession() {
    kit::ResetKitState();
    std::snprintf(kitControl.programName, sizeof kitControl.programName, "%s", "BaLlOtRa");
    std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", "Some Caller");
    std::snprintf(kitControl.logFileName, sizeof kitControl.logFileName, "%s", "BALLOTRA.LOG");
    kitControl.forceLocal = true;
    kitControl.logComponent = KitLogOpen;
    fake.SetNow(kMonday0905);
  }
  void UseConfig(const std::string& text) {
    fake.PutFile("POLL.CFG", text);
    kitControl.configReader = KitConfigReader;
    std::snprintf(kitControl.configFileName, sizeof kitControl.configFileName, "%s", "POLL.CFG");
  }
  std::string Log(const char* name = "BALLOTRA.LOG") { return fake.GetFile(name).value_or("<missing>"); }
  // The file's lines without their CR LF; the block's empty first line included.
  std::vector<std::string> Lines(const char* name = "BALLOTRA.LOG") {
    std::vector<std::string> lines;
    std::string log = Log(name);
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(log.substr(at, end - at));
    return lines;
  }
  static int Ends(const std::function<void()>& how) {
    try {
      how();
    } catch (const kit::ExitCalled& e) {
      return e.code;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }
};

TEST_F(LogTest, TwoSessionsAppendTheirBlocksByteForByte) {
  KitInit();
  fake.SetNow(kMonday1001);
  EXPECT_EQ(Ends([] { KitExit(10, false); }), 10);
  const std::string first =
      "\r\n"
      "----------  Mon 04 Mar 96, BaLlOtRa\r\n"
      ">  9:05:12  Some Caller entering door\r\n"
      "> 10:01:40  Exiting door with errorlevel 10\r\n";
  EXPECT_EQ(Log(), first);

  NewSession();
  std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", "Jane Doe");
  fake.SetNow(kMonday1001 + 5);
  KitInit();
  EXPECT_TRUE(KitLogWrite("User adding questions: Tea or coffee?"));
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  EXPECT_EQ(Log(), first +
                       "\r\n"
                       "----------  Mon 04 Mar 96, BaLlOtRa\r\n"
                       "> 10:01:45  Jane Doe entering door\r\n"
                       "> 10:01:45  User adding questions: Tea or coffee?\r\n"
                       "> 10:01:45  Exiting door with errorlevel 0\r\n");
}

TEST_F(LogTest, HeaderDateFieldsAndTheHourColumn) {
  struct Case {
    int64_t now;
    const char* header;
    const char* entering;
  };
  const Case cases[] = {
      {kMonday0905, "----------  Mon 04 Mar 96, BaLlOtRa", ">  9:05:12  Some Caller entering door"},
      {946684807, "----------  Sat 01 Jan 100, BaLlOtRa", ">  0:00:07  Some Caller entering door"},
      {932032800, "----------  Thu 15 Jul 99, BaLlOtRa", "> 10:00:00  Some Caller entering door"},
      {1735689599, "----------  Tue 31 Dec 124, BaLlOtRa", "> 23:59:59  Some Caller entering door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    NewCase();
    fake.SetNow(c.now);
    KitInit();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", c.header, c.entering}));
    EXPECT_EQ(Lines()[2].find("Some Caller"), 12u);  // column 13 either way
  }
  // A door that named itself nothing still gets a header.
  NewCase();
  kitControl.programName[0] = '\0';
  KitInit();
  EXPECT_EQ(Lines()[1], "----------  Mon 04 Mar 96, Door");
}

TEST_F(LogTest, ClosingLineTellsHowTheSessionEnded) {
  struct Case {
    const char* text;
    int code;
    std::function<void(kit::FakePlatform&)> end;
  };
  auto kernelEnds = [](KitExitReason reason, int code) {
    // What the kernel does for its reasons: the reason, then KitExit.
    return [=](kit::FakePlatform&) {
      kitControl.exitReason = reason;
      KitExit(code, true);
    };
  };
  const Case cases[] = {
      {"Exiting door with errorlevel 0", 0, [](kit::FakePlatform&) { KitExit(0, false); }},
      {"Exiting door with errorlevel 10", 10, [](kit::FakePlatform&) { KitExit(10, true); }},
      {"Carrier lost, exiting door", 1,
       [](kit::FakePlatform& f) {
         f.DropCarrier();
         KitGetKey(true);
       }},
      {"System operator terminating call, exiting door", 2, kernelEnds(KitExitReason::kSysopHangUp, 2)},
      {"User's time limit expired, exiting door", 3, kernelEnds(KitExitReason::kTimeUp, 3)},
      {"User keyboard inactivity time limit exceeded, exiting door", 4, kernelEnds(KitExitReason::kInactivity, 4)},
      {"System operator returning user to BBS, exiting door", 5, kernelEnds(KitExitReason::kSysopReturn, 5)},
      {"Exiting door", 6, [](kit::FakePlatform& f) { ASSERT_TRUE(f.EndProcess()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NewCase();
    fake.AttachLine(kit::LineKind::kStdio, -1);
    // The door's own exit line comes first, then the kit's closing line.
    kitControl.beforeExitHook = [] { KitLogWrite("User has voted on 2 question(s)"); };
    KitInit();
    fake.SetNow(kMonday1001);
    EXPECT_EQ(Ends([&] { c.end(fake); }), c.code);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "> 10:01:40  User has voted on 2 question(s)");
    EXPECT_EQ(lines[4], std::string("> 10:01:40  ") + c.text);
  }
}

TEST_F(LogTest, SwitchesAndFileNames) {
  struct Case {
    const char* what;
    const char* config;
    const char* logFileName;
    bool component;
    const char* file;  // the one file the log went to, or none
  };
  const Case cases[] = {
      {"DisableLogging beats the log switch", "DisableLogging\n", "BALLOTRA.LOG", true, nullptr},
      {"LogFileName replaces the switch's name", "LogFileName POLL.LOG\n", "BALLOTRA.LOG", true, "POLL.LOG"},
      {"a * is the node number", "LogFileName BALLOTRA*.LOG\nNode 2\n", "BALLOTRA.LOG", true, "BALLOTRA2.LOG"},
      {"each * of it", "LogFileName N*-POLL*.LOG\nNode 12\n", "BALLOTRA.LOG", true, "N12-POLL12.LOG"},
      {"a * and the first node", "LogFileName POLL*.LOG\n", "BALLOTRA.LOG", true, "POLL1.LOG"},
      {"no name at all", "", "", true, "DOOR.LOG"},
      {"no log component", "", "BALLOTRA.LOG", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    UseConfig(std::string("LocalMode\n") + c.config);
    std::snprintf(kitControl.logFileName, sizeof kitControl.logFileName, "%s", c.logFileName);
    if (!c.component) kitControl.logComponent = nullptr;
    KitInit();
    const bool written = KitLogWrite("User adding questions: Why?");
    EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
    std::set<std::string> files = fake.FileNames();
    files.erase("POLL.CFG");
    if (c.file == nullptr) {
      EXPECT_TRUE(files.empty()) << *files.begin();
      // Disabled logging reports success; a kit without a log cannot write one.
      EXPECT_EQ(written, std::string(c.config) == "DisableLogging\n");
    } else {
      EXPECT_EQ(files, std::set<std::string>{c.file});
      EXPECT_TRUE(written);
      EXPECT_EQ(Lines(c.file).size(), 5u);
    }
  }
}

TEST_F(LogTest, RelativeNameIsTakenFromWhereTheDoorStarted) {
  fake.MakeDirectory("doors");
  UseConfig("LocalMode\nDoorDir " + fake.Dir() + "/doors\n");
  KitInit();
  ASSERT_EQ(std::filesystem::path(fake.CurrentDirectory()), std::filesystem::canonical(fake.Dir() + "/doors"));
  EXPECT_TRUE(KitLogWrite("User adding questions: Here?"));
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  EXPECT_FALSE(std::filesystem::exists(fake.Dir() + "/doors/BALLOTRA.LOG"));
  EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(LogTest, LogThatCannotBeOpenedNeverStopsTheSessionAndIsTriedAgain) {
  fake.MakeDirectory("BALLOTRA.LOG");  // nothing can append to it
  fake.AttachLine(kit::LineKind::kStdio, -1);
  KitInit();
  EXPECT_TRUE(kitControl.initialised);
  EXPECT_FALSE(KitLogEvent(KitLogText::kShellStart));  // the kit's own lines are lost meanwhile
  EXPECT_FALSE(KitLogWrite("User adding questions: Lost?"));
  EXPECT_EQ(fake.LineOutput(), "");  // no message

  std::filesystem::remove(fake.PathOf("BALLOTRA.LOG"));
  fake.SetNow(kMonday1001);
  EXPECT_TRUE(KitLogWrite("User adding questions: Found?"));
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  EXPECT_EQ(Log(),
            "\r\n----------  Mon 04 Mar 96, BaLlOtRa\r\n"
            "> 10:01:40  Some Caller entering door\r\n"
            "> 10:01:40  User adding questions: Found?\r\n"
            "> 10:01:40  Exiting door with errorlevel 0\r\n");

  // A write that fails is no open log: the session still ends with its code.
  NewCase();
  fake.FailNth(1, kit::IoKind::kWrite, true);
  KitInit();
  EXPECT_FALSE(KitLogWrite("x"));
  EXPECT_EQ(Ends([] { KitExit(3, false); }), 3);
  EXPECT_EQ(fake.GetFile("BALLOTRA.LOG"), std::nullopt);
}

// A full disk: every line goes in whole or not at all, the session's header with
// its entering line too, so a cut header is never followed by the whole one.
TEST_F(LogTest, FullDiskLeavesWholeLinesOnly) {
  const std::string block = "\r\n----------  Mon 04 Mar 96, BaLlOtRa\r\n>  9:05:12  Some Caller entering door\r\n";
  const std::string kept = ">  9:05:12  User adding questions: Kept?\r\n";
  {
    kit::FileSizeLimit full(20);
    KitInit();
    EXPECT_FALSE(KitLogWrite("User adding questions: Lost?"));
    EXPECT_EQ(Log(), "");
  }
  EXPECT_TRUE(KitLogWrite("User adding questions: Kept?"));
  EXPECT_EQ(Log(), block + kept);
  {
    kit::FileSizeLimit full(Log().size() + 12);
    EXPECT_FALSE(KitLogWrite("User adding questions: Lost?"));
    EXPECT_EQ(Log(), block + kept);
  }
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  EXPECT_EQ(Log(), block + kept + ">  9:05:12  Exiting door with errorlevel 0\r\n");
}

// A cause for the sysop: before the session it is a block of its own (no caller
// has entered), in it one more line of the session's block; on standard error
// unless the caller's line is standard output; control bytes dropped from both.
TEST_F(LogTest, TellSysopWritesWhereTheSysopLooks) {
  KitTellSysop("Unable to use the drop file D\033[2J.SYS: empty");
  EXPECT_EQ(Log(),
            "\r\n----------  Mon 04 Mar 96, BaLlOtRa\r\n>  9:05:12  Unable to use the drop file D[2J.SYS: empty\r\n");
  EXPECT_EQ(fake.TakeProcessErrors(), "BaLlOtRa: Unable to use the drop file D[2J.SYS: empty\n");

  NewCase();
  KitInit();
  fake.AttachLine(kit::LineKind::kStdio, -1);
  KitTellSysop("Unable to access user file X: Is a directory");
  EXPECT_EQ(fake.TakeProcessErrors(), "") << "the caller reads standard output";
  fake.AttachLine(kit::LineKind::kSocket, -1);
  kitControl.loggingDisabled = true;
  KitTellSysop("Unable to update the caller's record in X: No space left on device");
  EXPECT_EQ(fake.TakeProcessErrors(), "BaLlOtRa: Unable to update the caller's record in X: No space left on device\n");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], ">  9:05:12  Some Caller entering door");
  EXPECT_EQ(lines[3], ">  9:05:12  Unable to access user file X: Is a directory");
}

// What the exit could not do goes into the log with its cause: a drop file it
// could not write back, a start directory it could not return to.
TEST_F(LogTest, ExitSaysWhatItCouldNotDoAndWhy) {
  // The drop file read-only: the BBS is not to take it back, and the log says so.
  kitControl.forceLocal = false;
  fake.PutFile("DOOR.SYS", testdrop::Join(testdrop::DoorSys()));
  ::chmod(fake.PathOf("DOOR.SYS").c_str(), 0444);
  KitInit();
  kitControl.timeLeft = 1;
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], ">  9:05:12  Unable to write the drop file back: " + fake.PathOf("DOOR.SYS") + ": read-only");
  EXPECT_EQ(lines[4], ">  9:05:12  Exiting door with errorlevel 0");

  // The directory the door started in is gone by the end: the drop file is
  // written where the door is, and the log says why.
  NewCase();
  const std::string log = fake.PathOf("BALLOTRA.LOG");
  fake.MakeDirectory("start/door");
  ASSERT_TRUE(fake.ChangeDirectory("start"));
  UseConfig("DoorDir door\n");
  std::snprintf(kitControl.logFileName, sizeof kitControl.logFileName, "%s", log.c_str());
  KitInit();
  const std::string start = fake.Dir() + "/start";
  std::filesystem::rename(start, fake.Dir() + "/moved");
  EXPECT_EQ(Ends([] { KitExit(0, false); }), 0);
  lines = Lines(log.c_str());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], ">  9:05:12  Unable to return to " + start + ": No such file or directory");
}

TEST_F(LogTest, EventsAndTheChatReason) {
  KitInit();
  const std::string reason70 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*";
  ASSERT_EQ(reason70.size(), 70u);
  EXPECT_TRUE(KitLogEvent(KitLogText::kPaging, reason70.c_str()));
  EXPECT_TRUE(KitLogEvent(KitLogText::kShellStart));
  EXPECT_TRUE(KitLogEvent(KitLogText::kChatEnd));
  EXPECT_FALSE(KitLogEvent(KitLogText::kChatReason));
  EXPECT_FALSE(KitLogEvent(KitLogText(-1)));
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            (std::vector<std::string>{
                ">  9:05:12  User paging system operator", ">  9:05:12  Reason for chat: " + reason70.substr(0, 50),
                ">  9:05:12  Invoking operating system shell", ">  9:05:12  Terminating sysop chat mode"}));

  // A page within the paging hours logs the same two lines; one outside them none.
  for (bool within : {true, false}) {
    SCOPED_TRACE(within);
    NewCase();
    fake.AttachLine(kit::LineKind::kStdio, -1);
    KitInit();
    kitControl.pagingStart = within ? 0 : 600;
    kitControl.pagingEnd = within ? 1440 : 660;
    kitControl.pageDuration = 1;
    fake.TypeOnLine("Need a hand\r");
    KitPageSysop();
    lines = Lines();
    if (within) {
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[3], ">  9:05:12  User paging system operator");
      EXPECT_EQ(lines[4], ">  9:05:12  Reason for chat: Need a hand");
    } else {
      EXPECT_EQ(lines.size(), 3u);
    }
  }
}

TEST_F(LogTest, TextsCannotBreakTheFile) {
  // A replaced text is no printf format: only its first conversion takes the value.
  std::snprintf(kitControl.logTexts[11], sizeof kitControl.logTexts[11], "%s", "%s in, %s %d %n%%!");
  std::snprintf(kitControl.callerName, sizeof kitControl.callerName, "%s", "Jane\r\nDoe\033[2J");
  KitInit();
  EXPECT_TRUE(KitLogWrite("two\r\nlines\a"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", "----------  Mon 04 Mar 96, BaLlOtRa",
                                               ">  9:05:12  JaneDoe[2J in,   %!", ">  9:05:12  twolines"}));
}

}  // namespace
