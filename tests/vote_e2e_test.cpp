// Voting and changing answers as a caller meets them: the real door started from a
// DOOR.SYS, keys typed on its line, and the data files it leaves compared byte by
// byte with records put together from the published offsets.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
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
using harness::Play;
using harness::Step;
using harness::TempDir;
using testrec::kAdd;
using testrec::kMulti;
using testrec::kOneLine;
using testrec::Question;
using testrec::UserBytes;

constexpr char kAnswerPrompt[] = "Enter answer number";

Question Colours() { return {"Best colour?", {"Red", "Green", "Blue"}, 3, {4, 2, 1}, 7, kOneLine}; }
Question Pets() { return {"Cats or dogs?", {"Cats", "which purr", "Dogs", ""}, 2, {3, 5}, 8, kMulti}; }

// The question with the tallies a test expects to find.
Question Tallied(Question question, std::vector<uint16_t> votes, uint16_t voters) {
  question.votes = std::move(votes);
  question.voters = voters;
  return question;
}

// The record of the named caller in the user file, or "" when there is none.
std::string UserOf(const TempDir& dir, const std::string& name) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  for (size_t at = 0; at + 836 <= users.size(); at += 836)
    if (users.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0) return users.substr(at, 836);
  return "";
}

// Starts node's door for the named caller. Each node has its drop file in a
// directory of its own and shares the data files.
void StartNode(Door& door, const TempDir& dir, int node, const std::string& name) {
  std::string folder = "NODE" + std::to_string(node);
  std::filesystem::create_directory(dir.PathOf(folder));
  dir.Write(folder + "/DOOR.SYS", harness::DoorSys(Caller{.name = name, .node = node}));
  door.Start({"-NAD", "-N" + std::to_string(node), "-P" + dir.PathOf(folder)});
}

TEST(VoteE2eTest, RoadOfOneVote) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  dir.Write("BALLOTRA.USR", UserBytes("Other Caller", {{0, 1}, {1, 2}}) + UserBytes("Jane Doe", {}));
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "V"},
                          {"Best colour?", ""},
                          {kAnswerPrompt, "2\r"},
                          {"PEOPLE WHO VOTED", ""},
                          {kPause, "\r"},
                          {"Cats or dogs?", ""},
                          {kAnswerPrompt, "S\r"},
                          {"You have voted on all the questions", ""},
                          {kPause, "\r"},
                          {kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("You have voted on 1 question(s)"), std::string::npos);

  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(Colours(), {4, 3, 1}, 8).Bytes() + Pets().Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"),
            UserBytes("Other Caller", {{0, 1}, {1, 2}}) + UserBytes("Jane Doe", {{0, 0x0002}}));
}

TEST(VoteE2eTest, PickListAndChangingAnswers) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  Door door(dir);
  door.Start({"-NAD"});
  // I: the second question from the list, answers 1 and 2 ticked, Done.
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "I"},
                          {"Vote On A Question", "2"},
                          {kAnswerPrompt, "1\r"},
                          {kAnswerPrompt, "2\r"},
                          {kAnswerPrompt, "D\r"},
                          {kPause, "\r"},
                          {"Vote On A Question", "Q"}}));
  // C: untick answer 1 of it, Done; then withdraw the vote.
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "C"},
                          {"Change A Vote", "1"},
                          {kAnswerPrompt, "1\r"},
                          {kAnswerPrompt, "D\r"},
                          {kPause, "\r"},
                          {"Change A Vote", ""}}));
  door.Take();
  door.Type("1");
  ASSERT_TRUE(Play(door, {{kAnswerPrompt, "M\r"},
                          {"set it as unanswered?", "y"},
                          {"There are no questions that you have voted on", ""},
                          {kPause, ""}}));
  EXPECT_EQ(door.Take().find("PEOPLE WHO VOTED"), std::string::npos) << "no results after a withdrawal";
  door.Type("\r");
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "Q"}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("You have voted on 3 question(s)"), std::string::npos);

  // Voted {1, 2}: 4 and 6 of 9; changed to {2}: 3 and 6; withdrawn: 3 and 5 of 8.
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Colours().Bytes() + Tallied(Pets(), {3, 5}, 8).Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Jane Doe", {}));
}

TEST(VoteE2eTest, ForcedVoteUnderFnqCannotBeLeft) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  Door door(dir);
  door.Start({"-NAD", "-FNQ"});
  ASSERT_TRUE(Play(door, {{kPause, "\r"}, {kAnswerPrompt, ""}, {": ", ""}}));
  EXPECT_EQ(door.Take().find("[Q]uit"), std::string::npos);
  door.Type("Q\r");
  ASSERT_TRUE(Play(door, {{"That is not a valid response", ""},
                          {kPause, "\r"},
                          {kAnswerPrompt, "3\r"},
                          {kPause, "\r"},
                          {kPause, "\r"}}));  // the last one after the end of the walk
  EXPECT_EQ(door.Wait(), 10);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(Colours(), {4, 2, 2}, 8).Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Jane Doe", {{0, 0x0004}}));
}

TEST(VoteE2eTest, CarrierLostWhileTickingSavesOnlyRecordedVotes) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(Play(door, {{kMenuPrompt, "V"},
                          {kAnswerPrompt, "1\r"},
                          {kPause, "\r"},
                          {"Cats or dogs?", ""},
                          {kAnswerPrompt, "2\r"},
                          {"Dogs", ""},
                          {kAnswerPrompt, ""}}));
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 1);

  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(Colours(), {5, 2, 1}, 8).Bytes() + Pets().Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Jane Doe", {{0, 0x0001}}));
}

// Two nodes at the same question at once: each vote is counted on the record as
// the other left it.
TEST(VoteE2eTest, TwoNodesVotingAtOnceKeepBothVotes) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  Door one(dir), two(dir);
  StartNode(one, dir, 1, "Ann One");
  StartNode(two, dir, 2, "Bob Two");
  for (Door* door : {&one, &two}) ASSERT_TRUE(Play(*door, {{kMenuPrompt, "V"}, {kAnswerPrompt, ""}}));
  // Both screens were drawn from the same record; both answers go in together.
  one.Type("1\r", 0);
  two.Type("3\r", 0);
  for (Door* door : {&one, &two}) {
    ASSERT_TRUE(Play(*door, {{kPause, "\r"}, {kPause, "\r"}, {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door->Wait(), 0);
  }
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(Colours(), {5, 2, 2}, 9).Bytes());
  EXPECT_EQ(UserOf(dir, "Ann One"), UserBytes("Ann One", {{0, 0x0001}}));
  EXPECT_EQ(UserOf(dir, "Bob Two"), UserBytes("Bob Two", {{0, 0x0004}}));
}

// Two nodes add to a question with room for one more answer: the second is told
// that it is full and goes back to the menu, its answer neither stored nor voted.
TEST(VoteE2eTest, SecondNodeFindsTheQuestionFull) {
  Question q{"Fourteen so far", {}, 14, {}, 14, kOneLine | kAdd};
  for (int i = 0; i < 14; ++i) {
    q.lines.push_back("Answer " + std::to_string(i + 1));
    q.votes.push_back(1);
  }
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", q.Bytes());
  Door one(dir), two(dir);
  StartNode(one, dir, 1, "Ann One");
  StartNode(two, dir, 2, "Bob Two");
  for (Door* door : {&one, &two})
    ASSERT_TRUE(
        Play(*door, {{kMenuPrompt, "V"}, {"[A]dd your own response", "A\r"}, {"Please enter your new answer", ""}}));
  one.Type("Mine\r");
  ASSERT_TRUE(Play(one, {{"PEOPLE WHO VOTED", ""}}));
  two.Type("Theirs\r");
  ASSERT_TRUE(Play(
      two,
      {{"Sorry, this question already has the maximum number of answers", ""}, {kPause, "\r"}, {kMenuPrompt, "Q"}}));
  EXPECT_EQ(two.Wait(), 0);
  ASSERT_TRUE(Play(one, {{kPause, "\r\r"}, {kMenuPrompt, "Q"}}));
  EXPECT_EQ(one.Wait(), 0);

  q.lines.push_back("Mine");
  q.votes.push_back(1);
  q.answerCount = 15;
  q.voters = 15;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), q.Bytes());
  EXPECT_EQ(UserOf(dir, "Ann One"), UserBytes("Ann One", {{0, 0x8000 | 0x4000}}));
  EXPECT_EQ(UserOf(dir, "Bob Two"), UserBytes("Bob Two", {}));
}

// NoSameAnswer, Yes unless the configuration says No: an added answer the question
// has already is refused in one line and another is asked for; the sysop is not
// held to it.
TEST(VoteE2eTest, AnAnswerTheQuestionHasIsRefusedButNotTheSysops) {
  Question q = Colours();
  q.flags = kOneLine | kAdd;
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", q.Bytes());
  {
    Door jane(dir);
    StartNode(jane, dir, 1, "Jane Doe");
    ASSERT_TRUE(Play(jane, {{kMenuPrompt, "V"},
                            {"[A]dd your own response", "A\r"},
                            {"Please enter your new answer", " GREEN \r"},
                            {"That answer is already there.", ""},
                            {"Please enter your new answer", "Purple\r"},
                            {"PEOPLE WHO VOTED", ""},
                            {kPause, "\r"},
                            {kPause, "\r"},
                            {kMenuPrompt, "Q"}}));
    EXPECT_EQ(jane.Wait(), 0);
    EXPECT_NE(jane.Sent().find(" GREEN \n\rThat answer is already there.\n\r"), std::string::npos);
  }
  {
    Door sam(dir);
    StartNode(sam, dir, 2, "Sam Sysop");
    ASSERT_TRUE(Play(sam, {{kMenuPrompt, "V"},
                           {"[A]dd your own response", "A\r"},
                           {"Please enter your new answer", "red\r"},
                           {"PEOPLE WHO VOTED", ""},
                           {kPause, "\r"},
                           {kPause, "\r"},
                           {kMenuPrompt, "Q"}}));
    EXPECT_EQ(sam.Wait(), 0);
    EXPECT_EQ(sam.Sent().find("That answer is already there"), std::string::npos);
  }
  q.lines = {"Red", "Green", "Blue", "Purple", "red"};
  q.answerCount = 5;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(q, {4, 2, 1, 1, 1}, 9).Bytes());
  EXPECT_EQ(UserOf(dir, "Jane Doe"), UserBytes("Jane Doe", {{0, 0x8000 | 0x0008}}));
}

// Four one-line answers: the question the sysop edits under a caller's feet.
Question FourAnswers() { return {"Pick one", {"Alpha", "Bravo", "Charlie", "Delta"}, 4, {5, 4, 3, 2}, 9, kOneLine}; }

// Jane votes answer 3 of the first question, quits the walk at the second and
// stays at the menu.
::testing::AssertionResult VoteThreeAndStay(Door& jane) {
  return Play(jane, {{kMenuPrompt, "V"},
                     {"Pick one", ""},
                     {kAnswerPrompt, "3\r"},
                     {kPause, "\r"},
                     {"Best colour?", ""},
                     {kAnswerPrompt, "Q\r"},
                     {kMenuPrompt, ""}});
}

// The sysop on node 2 opens the first question in the editor, gives the command
// and leaves the door.
void EditOnNode2(const TempDir& dir, std::initializer_list<Step> command) {
  Door sysop(dir);
  StartNode(sysop, dir, 2, "Sam Sysop");
  ASSERT_TRUE(Play(sysop, {{kMenuPrompt, "E"}, {"Edit A Question", "1"}}));
  for (const Step& step : command) ASSERT_TRUE(Play(sysop, {step}));
  ASSERT_TRUE(Play(sysop, {{"[R]eset votes, [D]one: ", "D\r"}, {"Edit A Question", "Q"}, {kMenuPrompt, "Q"}}));
  EXPECT_EQ(sysop.Wait(), 0);
}

// Jane votes answer 3 of four and stays in the door; the sysop on node 2 erases
// answer 2, which moves her choice down to answer 2 on disk. Her next vote, on
// another question, must not write her old choice back.
TEST(VoteE2eTest, AnEraseOnAnotherNodeSurvivesTheOnlineCallersNextSave) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("BALLOTRA.QST", FourAnswers().Bytes() + Colours().Bytes());
  Door jane(dir);
  StartNode(jane, dir, 1, "Jane Doe");
  ASSERT_TRUE(VoteThreeAndStay(jane));
  EditOnNode2(dir, {{"[R]eset votes, [D]one: ", "E\r"},
                    {"Which answer to erase or [Q]uit: ", "2\r"},
                    {"Are you sure? (Y/N) ", "Y"}});
  ASSERT_EQ(UserOf(dir, "Jane Doe"), UserBytes("Jane Doe", {{0, 0x0002}}));

  ASSERT_TRUE(Play(jane, {{"", "V"},
                          {kAnswerPrompt, "1\r"},
                          {kPause, "\r"},
                          {"You have voted on all the questions", ""},
                          {kPause, "\r"},
                          {kMenuPrompt, "Q"}}));
  EXPECT_EQ(jane.Wait(), 0);
  EXPECT_EQ(UserOf(dir, "Jane Doe"), UserBytes("Jane Doe", {{0, 0x0002}, {1, 0x0001}}));
  Question erased = Tallied(FourAnswers(), {5, 4, 2, 2}, 10);
  erased.lines = {"Alpha", "Charlie", "Delta", "Delta"};
  erased.answerCount = 3;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), erased.Bytes() + Tallied(Colours(), {5, 2, 1}, 8).Bytes());
}

// The same with a reset of votes and sets: her next save leaves her set for the
// question empty, and a change she makes on the stale screen is a new vote.
TEST(VoteE2eTest, AResetOnAnotherNodeSurvivesTheOnlineCallersNextSaveAndChange) {
  struct Case {
    const char* name;
    std::initializer_list<Step> after;
    std::vector<std::pair<int, uint16_t>> sets;
    Question first, second;
  };
  const Question reset = Tallied(FourAnswers(), {0, 0, 0, 0}, 0);
  const Case cases[] = {
      {"a vote on another question",
       {{"", "V"}, {kAnswerPrompt, "1\r"}, {kPause, "\r"}, {"You have voted on all the questions", ""}, {kPause, "\r"}},
       {{0, 0x0000}, {1, 0x0001}},
       reset,
       Tallied(Colours(), {5, 2, 1}, 8)},
      // She still sees her vote for answer 3, and changes it to answer 1.
      {"a change of the reset question",
       {{"", "C"}, {"Change A Vote", "1"}, {kAnswerPrompt, "1\r"}, {kPause, "\r"}, {"Change A Vote", "Q"}},
       {{0, 0x0001}},
       Tallied(FourAnswers(), {1, 0, 0, 0}, 1),
       Colours()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BALLOTRA.CFG", kNoExitDelay);
    dir.Write("BALLOTRA.QST", FourAnswers().Bytes() + Colours().Bytes());
    Door jane(dir);
    StartNode(jane, dir, 1, "Jane Doe");
    ASSERT_TRUE(VoteThreeAndStay(jane));
    EditOnNode2(dir, {{"[R]eset votes, [D]one: ", "R\r"}, {"So what is it:", "3"}, {"(Y/N)", "Y"}});
    ASSERT_EQ(UserOf(dir, "Jane Doe"), UserBytes("Jane Doe"));
    ASSERT_EQ(dir.Read("BALLOTRA.QST"), reset.Bytes() + Colours().Bytes());

    ASSERT_TRUE(Play(jane, c.after));
    ASSERT_TRUE(Play(jane, {{kMenuPrompt, "Q"}}));
    EXPECT_EQ(jane.Wait(), 0);
    EXPECT_EQ(UserOf(dir, "Jane Doe"), UserBytes("Jane Doe", c.sets));
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), c.first.Bytes() + c.second.Bytes());
  }
}

// One caller on two nodes at the vote screen of one question, both answering 1:
// the second finds the vote already counted and is shown the results as after a
// vote, with nothing counted twice.
TEST(VoteE2eTest, OneCallerOnTwoNodesVotesOnce) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  const Question none = Tallied(Colours(), {0, 0, 0}, 0);
  dir.Write("BALLOTRA.QST", none.Bytes());
  Door one(dir), two(dir);
  StartNode(one, dir, 1, "Jane Doe");
  StartNode(two, dir, 2, "Jane Doe");
  for (Door* door : {&one, &two}) ASSERT_TRUE(Play(*door, {{kMenuPrompt, "V"}, {kAnswerPrompt, ""}}));
  one.Type("1\r");
  ASSERT_TRUE(Play(one, {{"PEOPLE WHO VOTED", ""}}));
  two.Type("1\r");
  ASSERT_TRUE(Play(two, {{"PEOPLE WHO VOTED", ""}}));
  for (Door* door : {&one, &two}) {
    ASSERT_TRUE(
        Play(*door, {{kPause, "\r"}, {"You have voted on all the questions", ""}, {kPause, "\r"}, {kMenuPrompt, "Q"}}));
    EXPECT_EQ(door->Wait(), 0);
  }
  EXPECT_NE(one.Sent().find("You have voted on 1 question(s)"), std::string::npos);
  EXPECT_NE(two.Sent().find("You have voted on 0 question(s)"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Tallied(Colours(), {1, 0, 0}, 1).Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), UserBytes("Jane Doe", {{0, 0x0001}}));
}

}  // namespace

// The road of one vote with a real telnet client on a pty as the caller, and the
// door on the socket that DOOR32.SYS hands it.
TEST(VoteE2eTest, VoteOverTelnet) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client installed";
  harness::Listener listener(1);
  ASSERT_GE(listener.Fd(), 0);
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  dir.Write("DOOR32.SYS", harness::Door32Sys({.name = "Tom Telnet"}));
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  Door client(dir);
  client.StartProgram("/usr/bin/telnet", {"127.0.0.1", std::to_string(listener.Port())}, harness::Line::kPty);
  int connection = listener.Accept();
  listener.Close();
  ASSERT_GE(connection, 0) << "telnet did not connect";
  Door door(dir);
  door.StartOnSocket({"-NAD"}, connection);
  close(connection);

  // The client's Enter may come as CR NUL or CR LF: each must be one Enter.
  ASSERT_TRUE(Play(client, {{kMenuPrompt, "v"},
                            {kAnswerPrompt, "3\r"},
                            {kPause, "\r"},
                            {"You have voted on all the questions", ""},
                            {kPause, "\r"},
                            {kMenuPrompt, "q"}}));
  EXPECT_EQ(door.Wait(), 0);
  client.Wait();
  EXPECT_EQ(dir.Read("BALLOTRA.QST").value_or(""), Tallied(Colours(), {4, 2, 2}, 8).Bytes());
  EXPECT_EQ(UserOf(dir, "Tom Telnet"), UserBytes("Tom Telnet", {{0, 4}}));
}
