// The session as a caller meets it: the real door from the drop file to the exit,
// the entry modes of the -F options, forced questions, the lockout list, the level
// checks, the main menu and its display files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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
using harness::TempDir;

using testrec::BlankQuestion;
using testrec::kOneLine;
constexpr uint8_t kForcedFlag = testrec::kForced;

// The caller's answer set for question q, from the first user record.
uint16_t AnswerSet(const TempDir& dir, int q) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  // A missing file reads as empty and, like one shorter than a record, gives 0xFFFF. That matches
  // neither the 0 nor the 1 the tests expect, so an unsaved record cannot pass for a caller
  // without votes.
  if (users.size() < testrec::kUserBytes) return 0xFFFF;
  return testrec::AnswerSetAt(users, q);
}

// The name is what stands before the first NUL of the file. A missing or empty file gives an empty
// string, which fails the comparison with any expected name.
std::string StoredName(const TempDir& dir) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  return users.substr(0, users.find('\0'));
}

// Votes 1 on the question on screen and passes its results.
void VoteYes(Door& door) {
  // A failed ASSERT leaves this helper and not the test that called it, and the macro needs a
  // function returning void. Answer number 1 is bit 0 of the caller's set, so AnswerSet gives 1
  // after this vote.
  ASSERT_TRUE(door.WaitFor("Enter answer number"));
  door.Type("1\r");
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
}

// Each test gets a fresh directory with a drop file and a configuration file already in place. A
// test that needs another caller or other settings replaces them before it starts the door.
class SessionE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("DOOR.SYS", harness::DoorSys(caller));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);  // no test here is about the moment before the exit
  }
  void Rewrite(const Caller& c) { dir.Write("DOOR.SYS", harness::DoorSys(c)); }
  TempDir dir;
  // The default caller is Jane Doe at level 50; the expected names and the MinSecurity cases below
  // rest on these values.
  Caller caller;
};

TEST_F(SessionE2eTest, QuitFromTheMenu) {
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  // The DEF V line as an ANSI caller receives it.
  EXPECT_NE(door.Sent().find("(\033[1;32mV\033[0;31;40m)\033[32m Vote on all new questions\n\r\033[31m"),
            std::string::npos);
  // The x has to be passed over at the menu without ending the session. The q is typed in lower
  // case, yet the text expected below begins with its echo as Q.
  door.Type("xq");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("Q\n\r\n\r\n\033[1;31mYou have voted on 0 question(s)\n\r\n\033[32mReturning ..."),
            std::string::npos);
  // The caller's record must be on disk after a normal exit even though no vote was cast.
  EXPECT_EQ(StoredName(dir), "Jane Doe");
}

// Each case plays a script against a door of its own. "-F votes first", for example, passes a
// pause, votes 1, passes the results, reads that nothing is left, passes that pause, answers Y,
// and quits from the menu with code 0.
TEST_F(SessionE2eTest, EntryModes) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool newQuestion;
    // Wait for the first, type the second; an empty wait ends the steps.
    std::vector<std::pair<std::string, std::string>> steps;
    // 10 where the caller leaves without reaching the main menu, 0 where the session ends with Q
    // at the menu.
    int code;
  };
  // The letter in brackets is what Enter stands for: No here, but Yes at "Go Vote? ([Y]/N):". The
  // same "\r" therefore declines in one case and votes in another.
  const std::string enter = "Enter BaLlOtRa? (Y/[N]):";
  // The walk ends with a notice and a pause: nothing to vote on, or nothing left.
  const std::pair<std::string, std::string> none{"No questions have been created so far.", ""}, pause{kPause, "\r"},
      vote{"Enter answer number", "1\r"}, done{"You have voted on all the questions.", ""};
  // clang-format off
  const Case cases[] = {
      {"-F, Enter at the enter prompt", {"-F"}, false, {pause, none, pause, {enter, "\r"}, {" No\n\r", ""}}, 10},
      {"-F, Y goes to the menu", {"-f"}, false, {pause, none, pause, {enter, "y"}, {kMenuPrompt, "Q"}}, 0},
      {"-F votes first", {"-F"}, true,
       {pause, vote, pause, done, pause, {enter, "Y"}, {" Yes\n\r", ""}, {kMenuPrompt, "Q"}}, 0},
      {"-FNQ votes and leaves", {"-FNQ"}, true, {pause, vote, pause, done, pause}, 10},
      {"-FA without new questions", {"-FA"}, false, {{"Enter BaLlOtRa Anywayz? (Y/[N]):", "\r"}}, 10},
      {"-FA without new, Y", {"-FA"}, false, {{"Anywayz? (Y/[N]):", "Y"}, {kMenuPrompt, "q"}}, 0},
      {"-FA with new, N", {"-FA"}, true, {{"Go Vote? ([Y]/N):", "n"}, {" No\n\r", ""}}, 10},
      {"-FA with new, Enter votes", {"-FA"}, true,
       {{"Go Vote? ([Y]/N):", "\r"}, {" Yes\n\r", ""}, vote, pause, done, pause, {enter, "\r"}}, 10},
      {"-FC counts", {"-FC"}, true, {{"BaLlOtRa v3.2\n\r", ""}, pause}, 10},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's directory, so that no votes or user record carry over from the case
    // before. The drop file and the configuration have to be written again for the same reason.
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    // Without this file there are no questions at all, which gives the "none" notice. With it
    // there is a single question, so one vote uses it up and leads to the "done" notice.
    if (c.newQuestion)
      dir.Write("BALLOTRA.QST",
                BlankQuestion{
                    .text = "Tea?", .lines = {"Yes", "No"}, .answerCount = 2, .flags = kOneLine, .creator = "Sam Sysop"}
                    .Bytes());
    Door door(dir);
    // -NAD keeps the door from sending its terminal query, so the scripts need no step to answer
    // one.
    std::vector<std::string> options{"-NAD"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    door.Start(options);
    for (const auto& [wait, keys] : c.steps) {
      ASSERT_TRUE(door.WaitFor(wait));
      // A step without keys just waits for its text, as for the echoed " No" after an answer.
      if (!keys.empty()) door.Type(keys);
    }
    EXPECT_EQ(door.Wait(), c.code);
    if (c.code == 10) {
      EXPECT_EQ(door.Sent().find(kMenuPrompt), std::string::npos);
    }
    // The closing vote count is sent in all these modes, also when the caller declines at the
    // first prompt.
    EXPECT_NE(door.Sent().find("You have voted on"), std::string::npos);
  }
}

TEST_F(SessionE2eTest, QuietModeSendsNothingAfterTheClear) {
  Door door(dir);
  door.Start({"-NAD", "-FQ"});
  EXPECT_EQ(door.Wait(), 10);
  const std::string& sent = door.Sent();
  // Searching from the end finds the last clear, so whatever was sent before it is not judged.
  size_t clear = sent.rfind('\f');
  ASSERT_NE(clear, std::string::npos);
  // Colour changes only: no text, no line end.
  std::string rest = sent.substr(clear + 1);
  // Each round must start at an ESC and jumps past the next 'm'. For "\033[0m" the 'm' is at 3, so
  // i goes from 0 to 4, where the next sequence or the end must be.
  for (size_t i = 0; i < rest.size();) {
    ASSERT_EQ(rest[i], '\033') << "text after the clear: " << rest.substr(i);
    i = rest.find('m', i) + 1;
    // When no 'm' follows, find gives npos and adding 1 wraps to 0. Without this check the loop
    // would start over from the beginning without end.
    ASSERT_NE(i, 0u);
  }
}

TEST_F(SessionE2eTest, ForcedQuestionsComeFirstExceptForTheSysop) {
  // The forced question stands second in the file, so meeting it first shows that it was picked by
  // its flag and not by its place. The open one is question 0 and the forced one question 1 for
  // AnswerSet.
  dir.Write("BALLOTRA.QST", BlankQuestion{.text = "Open on Sundays?",
                                          .lines = {"Yes", "No"},
                                          .answerCount = 2,
                                          .flags = kOneLine,
                                          .creator = "Sam Sysop"}
                                    .Bytes() +
                                BlankQuestion{.text = "Must answer?",
                                              .lines = {"Yes", "No"},
                                              .answerCount = 2,
                                              .flags = kOneLine | kForcedFlag,
                                              .creator = "Sam Sysop"}
                                    .Bytes());
  {
    // Even -FC: the forced vote runs before the count.
    Door door(dir);
    door.Start({"-NAD", "-FC"});
    ASSERT_TRUE(door.WaitFor("The Sysop has posted forced questions.\n\rYou will have to answer them now!"));
    ASSERT_TRUE(door.WaitFor(kPause));
    door.Type("\r");
    ASSERT_TRUE(door.WaitFor("Must answer?"));
    VoteYes(door);
    ASSERT_TRUE(door.WaitFor("BaLlOtRa v3.2\n\r"));
    ASSERT_TRUE(door.WaitFor(kPause));
    door.Type("\r");
    EXPECT_EQ(door.Wait(), 10);
    EXPECT_EQ(door.Sent().find("Open on Sundays?"), std::string::npos) << "only forced questions are forced";
    EXPECT_EQ(AnswerSet(dir, 1), 1);
    EXPECT_EQ(AnswerSet(dir, 0), 0);
  }
  // The sysop by name, at a low level, goes straight to the menu with every entry.
  dir.Write("BALLOTRA.USR", "");
  Rewrite({.name = "Sam Sysop", .security = 5});
  // This text takes the place of the one SetUp wrote, so kNoExitDelay goes in again. With the
  // three permissions off, the entries found below can come from the sysop's standing alone.
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "AllowAdd No\r\nAllowDelete No\r\nAllowChange No\r\n");
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  // The user file was emptied, so the forced question is still unanswered under this name and
  // would be announced to an ordinary caller.
  EXPECT_EQ(door.Sent().find("forced questions"), std::string::npos);
  for (const char* entry : {"Add a new question", "Delete questions", "Edit questions", "Change your answers"})
    EXPECT_NE(door.Sent().find(entry), std::string::npos) << entry;
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

TEST_F(SessionE2eTest, SysopAliasIsNoSysop) {
  Rewrite({.name = "Jane Doe", .alias = "Sam Sysop"});
  // With handles on, the alias is the name the record is kept under, while the sysop's rights
  // still go by the real name. AllowAdd No makes the missing Add entry a sign that those rights
  // were not given.
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "UseHandles Yes\r\nAllowAdd No\r\n");
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_EQ(door.Sent().find("Edit questions"), std::string::npos);
  EXPECT_EQ(door.Sent().find("Add a new question"), std::string::npos);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(StoredName(dir), "Sam Sysop") << "the answers are kept under the alias";
}

TEST_F(SessionE2eTest, LockedOutAndLowLevelCallersAreTurnedAway) {
  struct Case {
    const char* what;
    std::string config, list;
    const char* message;  // nullptr: let in
  };
  const char* locked = "You have been locked out of BaLlOtRa!";
  const char* low = "Your security level is not high enough to let you into BaLlOtRa!";
  // The list is matched without regard to capitals or surrounding blanks, and against the alias
  // instead of the real name when handles are used. The caller's level is 50, so MinSecurity 51
  // refuses and 50 admits: the limit itself is high enough.
  const Case cases[] = {
      {"name in other capitals", "", "someone\r\n  JANE DOE \r\n", locked},
      {"alias listed, handles used", "UseHandles Yes\r\n", "Jaydee", locked},
      {"name listed, handles used", kNoExitDelay + "UseHandles Yes\r\n", "Jane Doe\r\n", nullptr},
      {"level below MinSecurity", "MinSecurity 51\r\n", "", low},
      {"level at MinSecurity", kNoExitDelay + "MinSecurity 50\r\n", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so that the check for a missing user file is not upset by a
    // record from a caller let in earlier.
    TempDir dir;
    dir.Write("DOOR.SYS", harness::DoorSys({}));
    if (!c.config.empty()) dir.Write("BALLOTRA.CFG", c.config);
    if (!c.list.empty()) dir.Write("BADUSERS.TXT", c.list);
    Door door(dir);
    door.Start({"-NAD"});
    if (c.message) {
      ASSERT_TRUE(door.WaitFor(c.message));
      ASSERT_TRUE(door.WaitFor(kPause));
      door.Type("\r");
      EXPECT_EQ(door.Wait(), 10);
      EXPECT_FALSE(dir.Exists("BALLOTRA.USR")) << "nothing is loaded or saved";
    } else {
      ASSERT_TRUE(door.WaitFor(kMenuPrompt));
      door.Type("Q");
      EXPECT_EQ(door.Wait(), 0);
    }
  }
}

TEST_F(SessionE2eTest, DisplayFilesReplaceTheMenu) {
  // Level 10 is what ties this caller to MM10.ANS further down.
  Rewrite({.security = 10});
  dir.Write("MMENU.ASC", "the menu for all\r\n");
  {
    Door door(dir);
    door.Start({"-NAD"});
    ASSERT_TRUE(door.WaitFor("the menu for all\r\n"));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.Sent().find("Vote on all new questions"), std::string::npos);
  }
  std::string tall;
  for (int i = 1; i <= 40; ++i) tall += "\033[1mline " + std::to_string(i) + "\r\n";
  dir.Write("MM10.ANS", tall);
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor("line 1\r\n"));
  ASSERT_TRUE(door.WaitFor("Continue? [Y/n/=]"));
  EXPECT_EQ(door.Sent().find("line 30\r\n"), std::string::npos) << "the pause comes after one screenful";
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("line 40\r\n"));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  // MMENU.ASC is still in the directory, so its absence here shows that the file for the caller's
  // own level goes first.
  EXPECT_EQ(door.Sent().find("the menu for all"), std::string::npos);
}

TEST_F(SessionE2eTest, PagingHoursAcrossMidnightNeverAllowAPage) {
  std::string config = kNoExitDelay;
  // All seven days get the same hours, so the result does not hang on when the test runs. The
  // start lies after the end: 23:00 is past 22:00 but also past 02:00, and 01:00 is before both,
  // so no time fits.
  for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
    config += std::string(day) + "PagingHours 22:00 02:00\r\n";
  dir.Write("BALLOTRA.CFG", config);
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_EQ(door.Sent().find("Page system operator"), std::string::npos);
  // The key is still taken and echoed without its menu entry, but it must lead straight back to
  // the menu prompt and not to the question about the chat.
  door.Type("P");
  ASSERT_TRUE(door.WaitFor("P\n\r"));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("Why would you like to chat?"), std::string::npos);
}

TEST_F(SessionE2eTest, CarrierLostAtTheMenuSavesTheAnswers) {
  dir.Write("BALLOTRA.QST",
            BlankQuestion{
                .text = "Coffee?", .lines = {"Yes", "No"}, .answerCount = 2, .flags = kOneLine, .creator = "Sam Sysop"}
                .Bytes());
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("V");
  VoteYes(door);
  ASSERT_TRUE(door.WaitFor(kPause));  // nothing left to vote on
  door.Type("\r");
  // Being back at the menu means the vote is finished before the line closes, so the test covers
  // saving and not an interrupted vote.
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.CloseLine();
  // Code 1 sets a lost line apart from a quit at the menu, 0, and from a caller turned away, 10.
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(AnswerSet(dir, 0), 1);
}

TEST_F(SessionE2eTest, LockedUserFileEndsWithCodeOne) {
  // A user file that is a directory cannot be opened at all.
  std::filesystem::create_directory(dir.PathOf("BALLOTRA.USR"));
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor("Unable to access user file. File may be locked or full.\n\r"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.Sent().find("You have voted on"), std::string::npos) << "the exit hook was not armed yet";
}

// ExitDelay 1: the door's last texts stay a second on the caller's screen before
// it returns to the BBS, and a time warning on entry as long before the menu's
// clear takes it; Enter at the warning and a key after the last texts end each
// moment at once.
TEST(ExitDelayE2eTest, LastTextsStayAMomentBeforeTheDoorReturns) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  // The number in the text has to agree with the minutes given to DoorSys below.
  constexpr char kWarning[] = "WARNING: You only have 2 minute(s) remaining for this session.";
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({.minutes = 2}));
  dir.Write("BALLOTRA.CFG", "ExitDelay 1\r\n");
  for (bool caller : {false, true}) {
    SCOPED_TRACE(caller ? "the caller presses keys" : "the caller only reads");
    Door door(dir);
    door.Start({"-NAD"}, Line::kPty);
    ASSERT_TRUE(door.WaitFor(kWarning));
    const Clock::time_point warned = Clock::now();
    // The menu must not have arrived along with the warning, or the time measured next would say
    // nothing about the hold.
    EXPECT_EQ(door.Take().find(kMenuPrompt), std::string::npos);
    if (caller) door.Type("\r");
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    const Clock::duration held = Clock::now() - warned;
    door.Type("Q");
    ASSERT_TRUE(door.WaitFor("Returning ..."));
    const Clock::time_point shown = Clock::now();
    if (caller) door.Type("x");
    EXPECT_EQ(door.Wait(), 0);
    // Runs from the last text being seen to the process having ended, so it takes in the door's
    // own shutdown as well as the delay.
    const Clock::duration stayed = Clock::now() - shown;
    if (caller) {
      // Well under the configured second, so a wait that ran its full length cannot pass as one
      // ended by a key.
      EXPECT_LT(held, milliseconds(800));
      EXPECT_LT(stayed, milliseconds(800));
    } else {
      // The clock starts when the test sees the text, a little after the door sent it, so slightly
      // less than 1000 ms is accepted. The upper limit of 1900 ms would catch the delay being
      // served twice.
      EXPECT_GE(held, milliseconds(900));
      EXPECT_GE(stayed, milliseconds(900));
      EXPECT_LT(stayed, milliseconds(1900));
    }
  }
}

}  // namespace
