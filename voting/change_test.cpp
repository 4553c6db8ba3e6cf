// Changing answers in-process: the tallies move by the difference between the
// caller's earlier and new answers, checked against records built from offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/text_count.h"
#include "testing/vote_fixture.h"
#include "voting/voting.h"

namespace votetest {
namespace {

using testtext::Count;

constexpr char kHeader[] = "                                Change A Vote\n\r";
constexpr char kInvalid[] = "That is not a valid response.\n\r\n";
constexpr char kNothingTicked[] = "You need to have at least one answer checked!\n\r\n";

bool ShowedResults(const std::string& out) {
  return out.find("PEOPLE WHO VOTED") != std::string::npos ||
         out.find("Nobody has voted on this question yet") != std::string::npos;
}

struct Case {
  const char* name;
  uint8_t flags;
  uint16_t earlier;
  const char* keys;  // from the pick in the list on
  uint16_t now;
  std::vector<uint16_t> votes;  // afterwards; the question starts at {4, 2, 1}, 7 voters
  uint16_t voters;
  bool results;
  int invalids;
};

class ChangeTest : public VotingTest {
 protected:
  void RunCases(const std::vector<Case>& cases, std::vector<uint16_t> startVotes = {4, 2, 1}, uint16_t startVoters = 7);
};

void ChangeTest::RunCases(const std::vector<Case>& cases, std::vector<uint16_t> startVotes, uint16_t startVoters) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q;
    q.flags = c.flags;
    q.votes = startVotes;
    q.voters = startVoters;
    Files({q}, {{0, c.earlier}});
    std::string userFile = Read(kUserFile);
    ASSERT_TRUE(Run([] { ChangeAnswers(); }, c.keys));
    bool recorded = c.votes != startVotes || c.voters != startVoters || c.now != c.earlier || c.results;
    q.votes = c.votes;
    q.voters = c.voters;
    EXPECT_EQ(QuestionBytes(0), q.Bytes());
    EXPECT_EQ(sessionState.User.Answers[0], c.now);
    if (recorded)
      EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, c.now}}));
    else
      EXPECT_EQ(Read(kUserFile), userFile);
    EXPECT_EQ(sessionState.VotesThisSession, recorded ? 1 : 0);
    std::string out = fake.TakeLineOutput();
    EXPECT_EQ(ShowedResults(out), c.results) << out;
    EXPECT_EQ(Count(out, kInvalid), c.invalids) << out;
  }
}

TEST_F(ChangeTest, SingleAnswerChangesAndWithdrawals) {
  RunCases({
      {"2 to 3", kOneLine, 0x0002, "13\r\rQ", 0x0004, {4, 1, 2}, 7, true, 0},
      {"the same answer again is a visit", kOneLine, 0x0002, "12\r\rQ", 0x0002, {4, 2, 1}, 7, true, 0},
      {"the mark stays with a new answer", kOneLine, kMark | 0x0002, "11\r\rQ", kMark | 0x0001, {5, 1, 1}, 7, true, 0},
      // Withdrawn, the question leaves the list, which is then empty.
      {"withdrawal", kOneLine, 0x0002, "1M\rY\r", 0, {4, 1, 1}, 6, false, 0},
      {"withdrawal keeps the mark", kOneLine, kMark | 0x0002, "1m\ry\r", kMark, {4, 1, 1}, 6, false, 0},
      {"N asks again at once; Q leaves", kOneLine, 0x0002, "1M\rNQ\r", 0x0002, {4, 2, 1}, 7, false, 0},
      {"no skip here", kOneLine, 0x0002, "1S\r\rQ\r", 0x0002, {4, 2, 1}, 7, false, 1},
  });
}

TEST_F(ChangeTest, MultipleAnswersMoveEachTally) {
  RunCases({
      {"untick 2, tick 3", kOneLine | kMulti, 0x0003, "12\r3\rD\r\rQ", 0x0005, {4, 1, 2}, 7, true, 0},
      {"withdrawal lowers every chosen answer", kOneLine | kMulti, 0x0005, "1M\rY\r", 0, {3, 2, 0}, 6, false, 0},
  });
  // Nothing ticked at Done, then quit: the earlier answers and tallies stay.
  NewCase();
  Question q;
  q.flags = kOneLine | kMulti;
  Files({q}, {{0, 0x0003}});
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "11\r2\rD\r\rQ\r"));
  EXPECT_EQ(Count(fake.LineOutput(), kNothingTicked), 1);
  EXPECT_EQ(sessionState.User.Answers[0], 0x0003);
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_NE(fake.LineOutput().find("This question allows multiple answers, Toggle your answers and press [D]one"),
            std::string::npos);
}

TEST_F(ChangeTest, TalliesNeverWrapBelowZero) {
  // A record reset meanwhile: the caller's answer no longer counts in it.
  RunCases(
      {
          {"change", kOneLine, 0x0002, "13\r\rQ", 0x0004, {0, 0, 1}, 0, true, 0},
          {"withdrawal", kOneLine, 0x0002, "1M\rY\r", 0, {0, 0, 0}, 0, false, 0},
      },
      {0, 0, 0}, 0);
}

TEST_F(ChangeTest, TalliesAtTheTopStayThere) {
  RunCases({{"2 to 1", kOneLine, 0x0002, "11\r\rQ", 0x0001, {65535, 1, 1}, 7, true, 0}}, {65535, 2, 1}, 7);
}

// Another node reset the question, tallies and sets, while the caller looked at
// his old answer: the change is then a new vote, and a withdrawal has nothing left
// to withdraw and counts nothing.
TEST_F(ChangeTest, AfterAResetMeanwhileAChangeIsANewVote) {
  struct ResetCase {
    const char* name;
    const char* keys;
    uint16_t now;
    std::vector<uint16_t> votes;
    uint16_t voters;
    int counted;
  };
  const ResetCase cases[] = {
      {"change", "13\r\rQ", 0x0004, {0, 0, 1}, 1, 1},
      {"withdrawal", "1M\rY\r", 0, {0, 0, 0}, 0, 0},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q;
    Files({q}, {{0, 0x0002}});
    Question reset = q;
    reset.votes = {0, 0, 0};
    reset.voters = 0;
    WhenShown("Enter answer number", [&] {
      Write(kQuestionFile, reset.Bytes());
      Write(kUserFile, UserBytes("Other Caller") + UserBytes("Jane Doe"));
    });
    ASSERT_TRUE(Run([] { ChangeAnswers(); }, c.keys));
    reset.votes = c.votes;
    reset.voters = c.voters;
    EXPECT_EQ(QuestionBytes(0), reset.Bytes());
    EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, c.now}}));
    EXPECT_EQ(sessionState.User.Answers[0], c.now);
    EXPECT_EQ(sessionState.VotesThisSession, c.counted);
  }
}

TEST_F(ChangeTest, WithoutAllowUnvoteThereIsNoWithdrawal) {
  Question q;
  Files({q}, {{0, 0x0002}});
  votingSettings.AllowUnvote = 0;
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "1M\r\rQ\r"));
  EXPECT_NE(fake.LineOutput().find("\n\rEnter answer number, [Q]uit: "), std::string::npos) << fake.LineOutput();
  EXPECT_EQ(Count(fake.LineOutput(), kInvalid), 1);
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
}

TEST_F(ChangeTest, AddedAnswerIsCountedOnceWithTheChange) {
  Question q;
  q.flags = kOneLine | kAdd;
  Files({q}, {{0, 0x0002}});
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "1A\rPurple\r\rQ"));
  EXPECT_NE(fake.LineOutput().find("\n\rEnter answer number, [A]dd your own response, [M]ark as unanswered, [Q]uit: "),
            std::string::npos);
  q.lines.push_back("Purple");
  q.answerCount = 4;
  q.votes = {4, 1, 1, 1};
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, kMark | 0x0008}}));
}

// Changing adds answers through the same door as voting: one the question has is
// refused, and the next one typed is taken and counted.
TEST_F(ChangeTest, AnAnswerTheQuestionHasIsRefusedThenAnotherTaken) {
  Question q;
  q.flags = kOneLine | kAdd;
  Files({q}, {{0, 0x0002}});
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "1A\r GREEN\rPurple\r\rQ"));
  EXPECT_EQ(Count(fake.LineOutput(), "That answer is already there.\n\r"), 1);
  q.lines.push_back("Purple");
  q.answerCount = 4;
  q.votes = {4, 1, 1, 1};
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, kMark | 0x0008}}));
}

TEST_F(ChangeTest, QuestionFilledMeanwhileStaysOnTheQuestion) {
  Question q;
  q.flags = kOneLine | kAdd;
  Files({q}, {{0, 0x0002}});
  Question filled = q;
  filled.answerCount = 15;
  filled.lines.resize(15, "theirs");
  WhenShown("Please enter your new answer", [&] { Write(kQuestionFile, filled.Bytes()); });
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "1A\rPurple\r\rQ\r"));
  std::string out = fake.LineOutput();
  size_t told = out.find("Sorry, this question already has the maximum number of answers.\n\r");
  ASSERT_NE(told, std::string::npos);
  size_t again = out.find("15. theirs", told);
  ASSERT_NE(again, std::string::npos) << "shown again from the fresh copy";
  EXPECT_EQ(out.find("[A]dd", again), std::string::npos);
  EXPECT_EQ(QuestionBytes(0), filled.Bytes());
  EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
}

TEST_F(ChangeTest, ChangeThatDidNotReachTheFileIsNotKept) {
  Files({Question{}}, {{0, 0x0002}});
  std::string userFile = Read(kUserFile);
  fake.FailNth(1, kit::IoKind::kWrite);
  ASSERT_TRUE(Run([] { ChangeAnswers(); }, "13\r\r"));
  EXPECT_NE(fake.LineOutput().find("Unable to write question to file."), std::string::npos);
  EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
  EXPECT_EQ(Read(kUserFile), userFile);
  EXPECT_EQ(sessionState.VotesThisSession, 0);
}

// Every text of the screen and the prompt, byte for byte with ANSI on, in both schemes.
TEST_F(ChangeTest, ScreenInBothSchemes) {
  struct SchemeCase {
    uint16_t scheme;
    std::vector<std::string> pieces;
  };
  const SchemeCase cases[] = {
      {0,
       {"\f",
        "`bright red`Two lines?\n\r\n\r",
        "`bright green` 1. `green`First",
        "`bright red` [Voted On]\n\r",
        "`green`",
        "    second half\n\r",
        "`bright green` 2. `green`Other",
        "\n\r",
        "    \n\r",
        "`bright`\n\rThis question allows multiple answers, Toggle your answers and press [D]one",
        "`bright`\n\rEnter answer number",
        ", [A]dd your own response",
        ", [M]ark as unanswered",
        ", [Q]uit: `green`",
        "A",
        "\n\r",
        "\n\r",
        "`bright green`Please enter your new answer:\n\r",
        "`green`[------------------------------]\n\r ",
        "\n\r",
        " ",
        "That is not a valid response.\n\r\n"}},
      {1,
       {"\f",
        "`bright`Two lines?\n\r\n\r",
        "`bright` 1. `bright black`First",
        "`bright` [Voted On]\n\r",
        "`bright black`",
        "    second half\n\r",
        "`bright` 2. `bright black`Other",
        "\n\r",
        "    \n\r",
        "`bright black`\n\rThis question allows multiple answers`white`, `bright black`Toggle your answers and "
        "press `white`[`bright black`D`white`]`bright black`one",
        "`bright black`\n\rEnter answer number",
        "`white`, [`bright black`A`white`]`bright black`dd your own response",
        "`white`, [`bright black`M`white`]`bright black`ark as unanswered",
        "`white`, [`bright black`Q`white`]`bright black`uit`white`: `bright`",
        "A",
        "\n\r",
        "\n\r",
        "`bright black`Please enter your new answer`white`:\n\r",
        "[------------------------------]\n\r ",
        "\n\r",
        " ",
        "`bright black`That is not a valid response`white`.\n\r\n"}},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.scheme);
    NewCase();
    votingSettings.ColorScheme = c.scheme;
    kitControl.ansiOn = true;
    Question q;
    q.text = "Two lines?";
    q.lines = {"First", "second half", "Other", ""};
    q.answerCount = 2;
    q.votes = {1, 0};
    q.voters = 1;
    q.flags = kMulti | kAdd;
    Files({q}, {{0, 0x0001}});
    // An add begun and left empty gives the invalid-response message; the screen is
    // compared up to it.
    ASSERT_TRUE(Run([] { ChangeAnswers(); }, "1A\r\r\rQ\r"));
    std::string actual = fake.TakeLineOutput();
    std::string expected = Rendered(c.pieces, [&] {
      fake.TypeOnLine("1");
      uint16_t page = 0;
      ASSERT_EQ(ChooseQuestion(1, kHeader, &page), 0);
    });
    EXPECT_EQ(actual.substr(0, expected.size()), expected);
  }
}

}  // namespace
}  // namespace votetest
