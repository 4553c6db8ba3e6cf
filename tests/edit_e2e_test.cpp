// The question editor as the sysop meets it over the door's line, and what the
// callers who come after find: records left in the files are compared with records
// put together here from the published offsets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::kPause;
using harness::TempDir;

constexpr char kEditorPrompt[] = "[R]eset votes, [D]one: ";
using testrec::kForced;
using testrec::kOneLine;
using testrec::Question;
using testrec::UserBytes;

// Four one-line answers with votes: the question most of these tests edit.
Question FourAnswers() { return {"Pick one", {"Alpha", "Bravo", "Charlie", "Delta"}, 4, {5, 4, 3, 2}, 9, kOneLine}; }

// Answer set for question 0 of the named caller; -1 when the caller has no record.
int SetOf(const TempDir& dir, const std::string& name) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  for (size_t at = 0; at + 836 <= users.size(); at += 836)
    if (users.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0)
      return uint8_t(users[at + 36]) | uint8_t(users[at + 37]) << 8;
  return -1;
}

// A plain terminal, so that the texts arrive without colour sequences between them.
Caller Sysop() { return {.name = "Sam Sysop", .graphics = "NG"}; }
Caller Jane() { return {.graphics = "NG"}; }

class EditE2eTest : public ::testing::Test {
 protected:
  EditE2eTest() { dir.Write("BALLOTRA.CFG", kNoExitDelay); }
  // One visit: every step waits for its text, then types its keys.
  void Visit(const Caller& caller, const std::vector<std::pair<std::string, std::string>>& steps) {
    dir.Write("DOOR.SYS", harness::DoorSys(caller));
    Door door(dir);
    door.Start({"-NAD"});
    for (const auto& [text, keys] : steps) {
      ASSERT_TRUE(door.WaitFor(text)) << text;
      door.Type(keys);
    }
    EXPECT_EQ(door.Wait(), 0);
    sent = door.Sent();
  }
  // The sysop opens the first question in the editor, types the commands, and leaves.
  void Edit(const std::vector<std::pair<std::string, std::string>>& commands) {
    std::vector<std::pair<std::string, std::string>> steps{{kMenuPrompt, "E"}, {"Edit A Question", "1"}};
    steps.insert(steps.end(), commands.begin(), commands.end());
    steps.insert(steps.end(), {{kEditorPrompt, "D\r"}, {"Edit A Question", "Q"}, {kMenuPrompt, "Q"}});
    Visit(Sysop(), steps);
  }
  TempDir dir;
  std::string sent;
};

// Erasing answer 2 of 4: the answers behind move down with their counts and so do
// the callers' choices: 1, 3, 4 become 1, 2, 3; an added answer's mark stays; a
// caller who chose only answer 2 has not voted any more.
TEST_F(EditE2eTest, EraseAnswerTwoOfFour) {
  dir.Write("BALLOTRA.QST", FourAnswers().Bytes());
  dir.Write("BALLOTRA.USR",
            UserBytes("Ann", {{0, 0x000D}}) + UserBytes("Bob", {{0, 0x8008}}) + UserBytes("Cy", {{0, 0x0002}}));
  Edit({{kEditorPrompt, "E\r"}, {"Which answer to erase or [Q]uit: ", "2\r"}, {"Are you sure? (Y/N) ", "Y"}});
  EXPECT_NE(sent.find("Yes\n\r\nWorking ..."), std::string::npos);
  EXPECT_NE(sent.find(" 2) Charlie  Votes: 3\n\r 3) Delta  Votes: 2\n\r\n\rEnter what"), std::string::npos);

  Question erased = FourAnswers();
  erased.lines = {"Alpha", "Charlie", "Delta", "Delta"};
  erased.answerCount = 3;
  erased.votes = {5, 3, 2, 2};
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), erased.Bytes());
  EXPECT_EQ(SetOf(dir, "Ann"), 0x0007);
  EXPECT_EQ(SetOf(dir, "Bob"), 0x8004);
  EXPECT_EQ(SetOf(dir, "Cy"), 0x0000);
  EXPECT_EQ(SetOf(dir, "Sam Sysop"), 0x0000);
  EXPECT_EQ(dir.Read("BALLOTRA.USR")->size(), 4u * 836);
}

// Reset 1 leaves Jane's vote, so she is not asked again; 2 asks her again and adds
// her new vote to the old counts; 3 asks her again and counts from nothing.
TEST_F(EditE2eTest, ResetsAndVotingAgain) {
  struct Case {
    char key;
    bool asked;
    std::vector<uint16_t> votes;
    uint16_t voters;
  };
  const Case cases[] = {
      {'1', false, {0, 0, 0}, 0},
      {'2', true, {4, 3, 1}, 8},
      {'3', true, {0, 1, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Question q{
        .text = "Best colour?", .lines = {"Red", "Green", "Blue"}, .answerCount = 3, .votes = {4, 2, 1}, .voters = 7};
    dir.Write("BALLOTRA.QST", q.Bytes());
    dir.Write("BALLOTRA.USR", UserBytes("Jane Doe", {{0, 0x0001}}) + UserBytes("Other", {{0, 0x8002}}));
    Edit({{kEditorPrompt, "R\r"}, {"So what is it:", std::string(1, c.key)}, {"(Y/N)", "Y"}});
    EXPECT_NE(
        sent.find(std::string("So what is it: ") + c.key + "\n\n\rYa sure ya wanna do that? (Y/N) Yes\n\n\rWorking..."),
        std::string::npos);
    int expectedSet = c.key == '1' ? 0x0001 : 0;
    EXPECT_EQ(SetOf(dir, "Jane Doe"), expectedSet);
    EXPECT_EQ(SetOf(dir, "Other"), c.key == '1' ? 0x8002 : 0);

    if (c.asked)
      Visit(Jane(), {{kMenuPrompt, "V"},
                     {"Enter answer number", "2\r"},
                     {kPause, "\r"},
                     {"You have voted on all the questions", ""},
                     {kPause, "\r"},
                     {kMenuPrompt, "Q"}});
    else
      Visit(Jane(),
            {{kMenuPrompt, "V"}, {"You have voted on all the questions", ""}, {kPause, "\r"}, {kMenuPrompt, "Q"}});
    q.votes = c.votes;
    q.voters = c.voters;
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), q.Bytes());
    EXPECT_EQ(SetOf(dir, "Jane Doe"), c.asked ? 0x0002 : 0x0001);
  }
}

// The sysop switches ForcedQuestion on; the next caller who has not answered it is
// made to answer it on entry.
TEST_F(EditE2eTest, ForcedToggleReachesTheNextCaller) {
  dir.Write("BALLOTRA.QST", FourAnswers().Bytes());
  Edit({{kEditorPrompt, "*\r"}});
  EXPECT_NE(sent.find("*) Forced Question: ON  "), std::string::npos);
  Question forced = FourAnswers();
  forced.flags |= kForced;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), forced.Bytes());

  Visit(Jane(), {{"The Sysop has posted forced questions.", ""},
                 {kPause, "\r"},
                 {"Enter answer number", "1\r"},
                 {kPause, "\r"},
                 {kMenuPrompt, "Q"}});
  EXPECT_EQ(SetOf(dir, "Jane Doe"), 0x0001);
}

// N at every confirmation, keys outside the lists, texts longer than their fields,
// and a question erased down to no answers that still opens and takes changes.
TEST_F(EditE2eTest, BadInputAndNoAnswersLeft) {
  Question one{.lines = {"Alpha"}, .answerCount = 1, .votes = {3}, .voters = 3};
  dir.Write("BALLOTRA.QST", one.Bytes());
  dir.Write("BALLOTRA.USR", UserBytes("Ann", {{0, 0x0001}}));
  std::string longText(80, 'q'), longName(40, 'n');
  Edit({{kEditorPrompt, "E\r"},
        {"Which answer to erase or [Q]uit: ", "1\r"},
        {"Are you sure? (Y/N) ", "N"},
        {kEditorPrompt, "R\r"},
        {"So what is it:", "1"},
        {"(Y/N)", "N"},
        {kEditorPrompt, "R\r"},
        {"So what is it:", "Q"},
        {kEditorPrompt, "9\r"},
        {"That is not a valid response.\n\r\n", ""},
        {kPause, "\r"},
        {kEditorPrompt, "Z\r"},
        {"That is not a valid response.\n\r\n", ""},
        {kPause, "\r"},
        {kEditorPrompt, "E\r1\r"},
        {"Are you sure? (Y/N) ", "Y"},
        {kEditorPrompt, "D\r"},
        {"Edit A Question", "1"},
        {"Multiple Adds Per User: OFF\n\n\r\n\rEnter what", "Q\r" + longText + "\r"},
        {kEditorPrompt, "N\r" + longName + "\r"}});
  EXPECT_EQ(sent.find("Working...", 0), std::string::npos) << "no reset ran";
  EXPECT_NE(sent.find("(Y/N) No"), std::string::npos);
  EXPECT_NE(sent.find("So what is it: Quit"), std::string::npos);
  Question after = one;
  after.answerCount = 0;
  after.text = std::string(70, 'q');
  after.creator = std::string(35, 'n');
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), after.Bytes());
  EXPECT_EQ(SetOf(dir, "Ann"), 0);
}

}  // namespace
