// The question editor in-process on the fake platform: the screen byte for byte,
// every command's effect on the records (built here from the published offsets),
// the passes over the user file, and write faults in the SQLite way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manage/answer_sets.h"
#include "manage/manage.h"
#include "store/net_file.h"
#include "store/record_access.h"
#include "testing/text_count.h"
#include "testing/vote_fixture.h"
#include "voting/voting.h"

namespace votetest {
namespace {

using testtext::Count;

constexpr uint8_t kNever = 0x20, kAnon = 0x08;
constexpr char kInvalid[] = "That is not a valid response.\n\r\n";

// Four one-line answers, with bytes of a dead fifth slot that must stay untouched.
Question Four() {
  Question q;
  q.text = "Pick one";
  q.lines = {"Alpha", "Bravo", "Charlie", "Delta", "dead slot"};
  q.answerCount = 4;
  q.votes = {5, 4, 3, 2, 77};
  q.voters = 9;
  return q;
}

// Two-line layout.
Question Pairs() {
  Question q;
  q.text = "Two lines each";
  q.lines = {"Alpha", "one", "Bravo", "", "Charlie", "three", "Delta", ""};
  q.answerCount = 4;
  q.votes = {5, 4, 3, 2};
  q.voters = 9;
  q.flags = 0;
  return q;
}

class EditTest : public VotingTest {
 protected:
  void SetUp() override {
    VotingTest::SetUp();
    std::strcpy(kitControl.callerName, "Sam Sysop");
  }

  // The question file and a user file of Ann, the sysop (record 1, loaded), Bob and
  // Cy, with their sets for question 0 (question 1 gets a set that must not move).
  void Setup(const std::vector<Question>& questions, const std::vector<uint16_t>& sets = {0, 0, 0, 0}) {
    std::string qst;
    for (const Question& q : questions) qst += q.Bytes();
    Write(kQuestionFile, qst);
    Write(kUserFile, Users(sets));
    std::strcpy(sessionState.LookupName, "Sam Sysop");
    ASSERT_TRUE(LoadUserRecord());
    ASSERT_EQ(sessionState.UserRecordIndex, 1);
    fake.TakeLineOutput();
  }
  static std::string Users(const std::vector<uint16_t>& sets) {
    const char* names[] = {"Ann", "Sam Sysop", "Bob", "Cy"};
    std::string users;
    for (size_t i = 0; i < sets.size(); ++i) users += UserBytes(names[i % 4], {{0, sets[i]}, {1, 0x0005}});
    return users;
  }

  std::string ReadWhole(const char* name) { return fake.GetFile(name).value_or(""); }

  bool Edit(const std::string& keys) {
    return Run([] { EditQuestions(); }, keys);
  }
};

// Both schemes show the same screen; with ANSI on every colour change is in the bytes.
TEST_F(EditTest, ScreenInBothSchemes) {
  Question full = Pairs();
  full.lines = {"A1", "a2", "B1", "", "C1", "", "D1", "", "E1", "", "F1", "", "G1", "seven"};
  full.answerCount = 7;
  full.votes = {1, 2, 3, 4, 5, 6, 70000 % 65536};
  full.flags = kAdd | kAnon | kAdds;
  Question open = Four();
  open.flags |= kNever | kMulti | kForced;
  open.creator = "Ann";
  struct Case {
    Question question;
    std::vector<std::string> screen;
  };
  const Case cases[] = {
      // clang-format off
      {open,
       {"\f", "`bright`Q) `bright red`Pick one\n\r", "`bright`N) `red`By: `bright red`Ann",
        "     `red`People that voted: `bright red`9\n\n\r", "`bright`!) `red`Never delete: `bright red`", "ON  ",
        "`bright`@) `red`Can Add Answers: `bright red`", "OFF ",
        "`bright`#) `red`Multiple Answer Question: `bright red`", "ON\n\r", "`bright`$) `red`Anonymous: `bright red`",
        "OFF ", "   `bright`*) `red`Forced Question: `bright red`", "ON  ",
        "`bright`&) `red`Multiple Adds Per User: `bright red`", "OFF\n\n\r",
        "`bright` 1) `green`Alpha  `red`Votes: `bright red`5", "\n\r",
        "`bright` 2) `green`Bravo  `red`Votes: `bright red`4", "\n\r",
        "`bright` 3) `green`Charlie  `red`Votes: `bright red`3", "\n\r",
        "`bright` 4) `green`Delta  `red`Votes: `bright red`2", "\n\r",
        "\n\r`bright`Enter what to change or [E]rase answer, ", "[A]dd answer, ", "[R]eset votes, [D]one: `green`"}},
      {full,
       {"\f", "`bright`Q) `bright red`Two lines each\n\r", "`bright`N) `red`By: `bright red`Sam Sysop",
        "     `red`People that voted: `bright red`9\n\n\r", "`bright`!) `red`Never delete: `bright red`", "OFF ",
        "`bright`@) `red`Can Add Answers: `bright red`", "ON  ",
        "`bright`#) `red`Multiple Answer Question: `bright red`", "OFF\n\r",
        "`bright`$) `red`Anonymous: `bright red`", "ON  ", "   `bright`*) `red`Forced Question: `bright red`", "OFF ",
        "`bright`&) `red`Multiple Adds Per User: `bright red`", "ON\n\n\r",
        "`bright` 1) `green`A1  `red`Votes: `bright red`1", "\n\r", "    `green`a2\n\r",
        "`bright` 2) `green`B1  `red`Votes: `bright red`2", "\n\r",
        "`bright` 3) `green`C1  `red`Votes: `bright red`3", "\n\r",
        "`bright` 4) `green`D1  `red`Votes: `bright red`4", "\n\r",
        "`bright` 5) `green`E1  `red`Votes: `bright red`5", "\n\r",
        "`bright` 6) `green`F1  `red`Votes: `bright red`6", "\n\r",
        "`bright` 7) `green`G1  `red`Votes: `bright red`4464", "\n\r", "    `green`seven\n\r",
        "\n\r`bright`Enter what to change or [E]rase answer, ", "[R]eset votes, [D]one: `green`"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    for (uint16_t scheme : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.question.text << " scheme " << scheme);
      NewCase();
      votingSettings.ColorScheme = scheme;
      kitControl.ansiOn = true;
      Setup({c.question});
      ASSERT_TRUE(Edit("1D\rQ"));
      std::string actual = fake.TakeLineOutput();
      std::vector<std::string> pieces = c.screen;
      pieces.insert(pieces.end(), {"D", "\n\r", "\n\r"});
      std::string expected = Rendered(pieces, [&] {
        fake.TypeOnLine("1");
        uint16_t page = 0;
        ChooseQuestion(3, "                               Edit A Question\n\r", &page);
      });
      EXPECT_EQ(actual.substr(0, expected.size()), expected);
    }
  }
}

// Erasing answer 2 of 4: answers 3 and 4 move down with their counts, the dead
// slot behind stays as it was, VoterCount is kept, and every caller's choices move
// with the answers (the added-answer mark stays), the sysop's in memory too.
TEST_F(EditTest, EraseMovesAnswersAndEveryCallersChoices) {
  struct Case {
    Question before;
    std::vector<std::string> linesAfter;
  };
  const Case cases[] = {
      {Four(), {"Alpha", "Charlie", "Delta", "Delta", "dead slot"}},
      {Pairs(), {"Alpha", "one", "Charlie", "three", "Delta", "", "Delta", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.text);
    NewCase();
    // Ann chose 1, 3, 4; the sysop 2; Bob added an answer and chose 4; Cy chose 1.
    Setup({c.before, Four()}, {0x000D, 0x0002, 0x8008, 0x0001});
    ASSERT_TRUE(Edit("1E\r2\rYD\rQ"));
    Question after = c.before;
    after.lines = c.linesAfter;
    after.answerCount = 3;
    after.votes[1] = 3;
    after.votes[2] = 2;
    EXPECT_EQ(QuestionBytes(0), after.Bytes());
    EXPECT_EQ(QuestionBytes(1), Four().Bytes());
    EXPECT_EQ(Read(kUserFile), Users({0x0007, 0x0000, 0x8004, 0x0001}));
    EXPECT_EQ(sessionState.User.Answers[0], 0);
    EXPECT_EQ(sessionState.User.Answers[1], 0x0005);
    EXPECT_NE(fake.LineOutput().find("Yes\n\r\nWorking ..."), std::string::npos);
  }
}

// The pass wrote the sysop's own set too: the editor then refreshes its copy from
// the file rather than writing the copy back, so what another node changed in the
// sysop's record meanwhile (the set for question 1 here) stays.
TEST_F(EditTest, ThePassRefreshesTheSysopsOwnCopy) {
  Setup({Four(), Four()}, {0x000D, 0x0004, 0x8008, 0x0001});
  auto others = [](uint16_t samSet) {
    return UserBytes("Ann", {{0, 0x000D}, {1, 0x0005}}) + UserBytes("Sam Sysop", {{0, samSet}, {1, 0x0002}}) +
           UserBytes("Bob", {{0, 0x8008}, {1, 0x0005}}) + UserBytes("Cy", {{0, 0x0001}, {1, 0x0005}});
  };
  Write(kUserFile, others(0x0004));
  ASSERT_TRUE(Edit("1E\r2\rYD\rQ"));
  std::string users = Read(kUserFile);
  EXPECT_EQ(users.substr(836, 836), UserBytes("Sam Sysop", {{0, 0x0002}, {1, 0x0002}}));
  EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
  EXPECT_EQ(sessionState.User.Answers[1], 0x0002);
}

TEST_F(EditTest, ChangedSetRules) {
  struct Case {
    AnswerSet set;
    SetChange change;
    AnswerSet expected;
  };
  const Case cases[] = {
      {0x000D, {1, 4}, 0x0007},                               // 1,3,4 less 2 -> 1,2,3
      {0x0002, {1, 4}, 0x0000},                               // only the erased one: new again
      {0x8008, {1, 4}, 0x8004},                               // the mark stays
      {0x0003, {1, 2}, 0x0001},                               // the last answer: its bit cleared
      {0x7FFF, {0, 15}, 0x3FFF},                              // all fifteen, the first erased
      {0x4001, {14, 15}, 0x0001}, {0x8003, {-1, 0}, 0x0000},  // reset: the mark goes too
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChangedSet(c.set, c.change), c.expected) << std::hex << c.set << " erase " << c.change.erased;
}

// Erasing the last answers brings the count to 0; the question is still listed,
// opens, and its editor still works (an erase now finds nothing to erase).
TEST_F(EditTest, ErasingDownToNoAnswers) {
  Question two = Four();
  two.answerCount = 2;
  Setup({two}, {0x0003, 0x0002, 0x8001, 0});
  ASSERT_TRUE(Edit("1E\r2\rYE\r1\rYD\r1E\r1\r!\rD\rQ"));
  Question after = two;
  after.answerCount = 0;
  after.flags |= kNever;
  EXPECT_EQ(QuestionBytes(0), after.Bytes());
  EXPECT_EQ(Read(kUserFile), Users({0, 0, 0x8000, 0}));
  std::string out = fake.LineOutput();
  size_t last = out.rfind("Q) Pick one");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(out.find("&) Multiple Adds Per User: OFF\n\n\r\n\rEnter what"), std::string::npos)
      << "no answer lines left";
}

// Reset 1 clears the counts only, 2 the callers' sets only (and the mark), 3 both.
TEST_F(EditTest, Resets) {
  struct Case {
    char key;
    bool counts, sets;
  };
  const Case cases[] = {{'1', true, false}, {'2', false, true}, {'3', true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    NewCase();
    std::vector<uint16_t> sets{0x0001, 0x0002, 0x8004, 0};
    Setup({Four(), Four()}, sets);
    ASSERT_TRUE(Edit(std::string("1R\r") + c.key + "YD\rQ"));
    Question after = Four();
    if (c.counts) {
      after.votes = std::vector<uint16_t>(15, 0);
      after.voters = 0;
    }
    EXPECT_EQ(QuestionBytes(0), after.Bytes());
    EXPECT_EQ(QuestionBytes(1), Four().Bytes());
    EXPECT_EQ(Read(kUserFile), Users(c.sets ? std::vector<uint16_t>{0, 0, 0, 0} : sets));
    EXPECT_EQ(sessionState.User.Answers[0], c.sets ? 0 : 0x0002);
    EXPECT_NE(
        fake.LineOutput().find(std::string(" ") + c.key + "\n\n\rYa sure ya wanna do that? (Y/N) Yes\n\n\rWorking..."),
        std::string::npos);
  }
}

// A reset at the origin of a network question whose BALLOTRA.NET cannot be
// replaced stays on this board: the counts are reset, the network file is as it
// was, and the sysop is told which file and why.
TEST_F(EditTest, AResetTheNetworkFileCannotTakeStaysOnThisBoard) {
  votingSettings.NetworkAddress = "21:1/100";
  votingSettings.NetworkArea = "BALLOTRA";
  votingSettings.NetworkBase = "msgbase/ballotra";
  votingSettings.NetworkOutbound = "outbound";
  Setup({Four()});
  const std::string net =
      "BALLOTRA.NET 1\nboard 21:1/100\nserial 2\n"
      "question 21:1/100#1 21:1/100 0 live 1 0 1 0 0\nend\n";
  Write(kNetFile, net);
  // Beside a socket line the cause goes to standard error as well as the log.
  fake.AttachLine(kit::LineKind::kSocket, -1);
  fake.FailNth(1, kit::IoKind::kRename);
  ASSERT_TRUE(Edit("1R\r1YD\rQ"));
  EXPECT_TRUE(fake.FaultHit());
  fake.FailNth(0);
  fake.AttachLine(kit::LineKind::kStdio, -1);
  Question after = Four();
  after.votes = std::vector<uint16_t>(15, 0);
  after.voters = 0;
  EXPECT_EQ(QuestionBytes(0), after.Bytes());
  EXPECT_EQ(ReadWhole(kNetFile), net);
  EXPECT_EQ(Count(fake.ProcessErrors(),
                  "The reset of question 1 stays on this board: unable to write " + fake.PathOf(kNetFile) + ": "),
            1)
      << fake.ProcessErrors();
}

// N (or Q) at every confirmation changes nothing.
TEST_F(EditTest, NoAtEveryConfirmation) {
  Setup({Four()}, {0x0001, 0x0002, 0x8004, 0});
  std::string questions = Read(kQuestionFile), users = Read(kUserFile);
  ASSERT_TRUE(Edit("1E\r2\rnE\rq\rR\rqR\r1nR\r2NR\r3nD\rQ"));
  EXPECT_EQ(Read(kQuestionFile), questions);
  EXPECT_EQ(Read(kUserFile), users);
  std::string out = fake.LineOutput();
  EXPECT_NE(out.find("Are you sure? (Y/N) No"), std::string::npos);
  EXPECT_NE(out.find("So what is it: Quit"), std::string::npos);
  EXPECT_EQ(out.find("Working"), std::string::npos);
  EXPECT_EQ(Count(out, "(Y/N) No"), 4u);
}

// Keys outside the lists: 0, a number above the count, a letter that is no command,
// A on a full question, and an empty line, each refused; "2x" addresses answer 2.
TEST_F(EditTest, CommandsOutsideTheListsAreRefused) {
  Question full = Four();
  full.answerCount = 15;
  full.lines.resize(15, "x");
  full.votes.resize(15, 1);
  for (const char* line : {"0", "16", "Z", "A", "", "-1"}) {
    SCOPED_TRACE(line);
    NewCase();
    Setup({full});
    std::string questions = Read(kQuestionFile);
    ASSERT_TRUE(Edit(std::string("1") + line + "\r\rD\rQ"));
    EXPECT_NE(fake.LineOutput().find(std::string("\n\r\n\r") + kInvalid + "Press [ENTER]"), std::string::npos);
    EXPECT_EQ(Read(kQuestionFile), questions);
  }
  NewCase();
  Setup({Four()});
  ASSERT_TRUE(Edit("12x\rSecond\rD\rQ"));
  Question after = Four();
  after.lines[1] = "Second";
  EXPECT_EQ(QuestionBytes(0), after.Bytes()) << "text replaced, its votes kept";
}

TEST_F(EditTest, FlagKeysToggleOneFlagEach) {
  struct Case {
    char key;
    uint8_t mask;
  };
  const Case cases[] = {{'!', 0x20}, {'@', 0x01}, {'#', 0x02}, {'$', 0x08}, {'&', 0x40}, {'*', 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    NewCase();
    Question q = Four();
    q.flags = kOneLine | kAdd;
    Setup({q});
    ASSERT_TRUE(Edit(std::string("1") + c.key + "\rD\rQ"));
    Question after = q;
    after.flags ^= c.mask;
    EXPECT_EQ(QuestionBytes(0), after.Bytes());
  }
}

// Texts are cut at their field widths; an empty line cancels each input.
TEST_F(EditTest, TextInputs) {
  Setup({Four(), Pairs()});
  std::string longText(75, 'q'), longName(40, 'n'), longAnswer(35, 'a');
  ASSERT_TRUE(Edit("1Q\r\rN\r\r1\r\rQ\r" + longText + "\rN\r" + longName + "\r3\r" + longAnswer + "\rD\r" +
                   "21\r\r2\rtwo lines, the second line is here\rD\rQ"));
  Question one = Four();
  one.text = std::string(70, 'q');
  one.creator = std::string(35, 'n');
  one.lines[2] = std::string(30, 'a');
  EXPECT_EQ(QuestionBytes(0), one.Bytes());
  Question pairs = Pairs();
  pairs.lines[2] = "two lines, the second line is ";
  pairs.lines[3] = "here";
  EXPECT_EQ(QuestionBytes(1), pairs.Bytes());
  EXPECT_NE(fake.LineOutput().find("Enter The Question (blank line cancels)\n\r[------"), std::string::npos);
  EXPECT_NE(fake.LineOutput().find("Enter The Creator's Name\n\r[----------------------------------]\n\r "),
            std::string::npos);
}

// A takes the next slot and zeroes its count; the offer is decided once per pick,
// so a question filled up keeps offering it and the next A leaves the editor.
TEST_F(EditTest, AddAnswerUpToTheLimit) {
  Question six = Pairs();
  six.lines = {"1", "", "2", "", "3", "", "4", "", "5", "", "6", "", "old", "text"};
  six.answerCount = 6;
  six.votes = {1, 1, 1, 1, 1, 1, 99};
  Setup({six});
  ASSERT_TRUE(Edit("1A\rSeven\r\rA\rEight\r\r\r"));
  Question after = six;
  after.answerCount = 7;
  after.lines[12] = "Seven";
  after.lines[13] = "";
  after.votes[6] = 0;
  EXPECT_EQ(QuestionBytes(0), after.Bytes());
  std::string out = fake.LineOutput();
  EXPECT_NE(out.find("Please enter the new answer:\n\r[------------------------------]\n\r "), std::string::npos);
  EXPECT_NE(out.find(" 7) Seven  Votes: 0\n\r\n\rEnter what to change or [E]rase answer, [A]dd answer, "),
            std::string::npos);
  EXPECT_NE(out.find("Sorry, this question already has the maximum number of answers.\n\rPress [ENTER]"),
            std::string::npos);
  EXPECT_EQ(fake.KeysLeft(), 0u) << "left the editor without the list";
}

// The user file held by another node past the wait: the change is given up, the
// question file left as it was, and the screen drawn again.
TEST_F(EditTest, UserFileUnavailableGivesTheChangeUp) {
  for (const char* keys : {"E\r2\rY", "R\r2Y", "R\r3Y"}) {
    SCOPED_TRACE(keys);
    NewCase();
    Setup({Four()}, {0x0001, 0x0002, 0x8004, 0});
    std::string questions = Read(kQuestionFile), users = Read(kUserFile);
    fake.SetBusy(kUserFile, true);
    ASSERT_TRUE(Edit(std::string("1") + keys + "\rD\rQ"));
    fake.SetBusy(kUserFile, false);
    EXPECT_EQ(Read(kQuestionFile), questions);
    EXPECT_EQ(Read(kUserFile), users);
    EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
    std::string out = fake.LineOutput();
    size_t told = out.find("Unable to access the user file.\n\rPress [ENTER]");
    ASSERT_NE(told, std::string::npos);
    EXPECT_NE(out.find("Q) Pick one", told), std::string::npos) << "screen drawn again";
  }
}

// Another node votes while the sysop reads the screen: the change is made on a copy
// read afresh, so the vote is kept, and the screen shows it.
TEST_F(EditTest, ChangesKeepWhatOtherNodesWrote) {
  Setup({Four()});
  WhenShown("[D]one: ", [&] {
    Question voted = Four();
    voted.votes[0] = 6;
    voted.voters = 10;
    Write(kQuestionFile, voted.Bytes());
  });
  ASSERT_TRUE(Edit("1@\rD\rQ"));
  Question after = Four();
  after.votes[0] = 6;
  after.voters = 10;
  after.flags |= kAdd;
  EXPECT_EQ(QuestionBytes(0), after.Bytes());
  EXPECT_NE(fake.LineOutput().find("People that voted: 10"), std::string::npos);
}

// Ends the dialogue once the pass has shown what came of it: a message or the screen.
struct StopAfterThePass {
  static inline kit::FakePlatform* fake = nullptr;
  static void Hook() {
    const std::string& out = fake->LineOutput();
    size_t working = out.find("Working");
    if (working != std::string::npos &&
        (out.find("Press [ENTER]", working) != std::string::npos || out.find("[D]one: ", working) != std::string::npos))
      throw StopAfterThePass{};
  }
};

// A write that fails anywhere in an erase or reset (user records, then the question
// record, then the sysop's own save) leaves both files agreeing: wholly changed or
// wholly as before. Enough callers for the pass to take more than one write.
TEST_F(EditTest, WriteFaultsLeaveBothFilesAgreeing) {
  constexpr int kUsers = 1500;
  std::vector<uint16_t> sets(kUsers);
  for (int i = 0; i < kUsers; ++i) sets[size_t(i)] = uint16_t(i % 3 == 0 ? 0x000D : i % 3 == 1 ? 0x8002 : 0x0008);
  sets[1] = 0x0004;  // the sysop
  std::vector<uint16_t> erased(kUsers), cleared(kUsers, 0);
  for (int i = 0; i < kUsers; ++i) erased[size_t(i)] = ChangedSet(sets[size_t(i)], {1, 4});
  Question erasedQuestion = Four();
  erasedQuestion.lines = {"Alpha", "Charlie", "Delta", "Delta", "dead slot"};
  erasedQuestion.answerCount = 3;
  erasedQuestion.votes = {5, 3, 2, 2, 77};
  Question resetQuestion = Four();
  resetQuestion.votes = std::vector<uint16_t>(15, 0);
  resetQuestion.voters = 0;
  struct Case {
    const char* keys;
    Question question;
    const std::vector<uint16_t>* sets;
  };
  const Case cases[] = {{"1E\r2\rY", erasedQuestion, &erased}, {"1R\r3Y", resetQuestion, &cleared}};
  for (const Case& c : cases) {
    bool hit = true;
    int changed = 0, unchanged = 0;
    for (int n = 1; hit && n < 50; ++n) {
      SCOPED_TRACE(testing::Message() << c.keys << " failing write " << n);
      NewCase();
      Setup({Four()}, sets);
      // A slot still to be saved (unchanged in value), so that the sysop's own save
      // after the pass has a write to fail.
      SetOwnAnswers(1, 0x0005);
      std::string before = ReadWhole(kUserFile);
      fake.FailNth(n, kit::IoKind::kWrite);
      fake.TypeOnLine(c.keys);
      StopAfterThePass::fake = &fake;
      kitControl.kernelHook = StopAfterThePass::Hook;
      try {
        EditQuestions();
      } catch (const StopAfterThePass&) {}
      hit = fake.FaultHit();
      fake.FailNth(0);
      std::string users = ReadWhole(kUserFile);
      if (QuestionBytes(0) == Four().Bytes()) {
        ++unchanged;
        EXPECT_EQ(users, before);
        EXPECT_EQ(sessionState.User.Answers[0], 0x0004);
      } else {
        ++changed;
        EXPECT_EQ(QuestionBytes(0), c.question.Bytes());
        EXPECT_EQ(users, Users(*c.sets));
        EXPECT_EQ(sessionState.User.Answers[0], (*c.sets)[1]);
      }
    }
    EXPECT_FALSE(hit) << "ran out of N";
    EXPECT_GE(unchanged, 3) << "the pass's writes and the question write can each fail";
    EXPECT_GE(changed, 2) << "a failed own save comes after both files changed; no fault, too";
  }
}

}  // namespace
}  // namespace votetest
