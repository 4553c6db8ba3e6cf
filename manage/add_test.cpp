// Posting a question in-process: the options each setting allows, the screens in
// both schemes byte for byte, and the record that lands in the question file,
// compared with one built from the published offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "manage/manage.h"
#include "testing/text_count.h"
#include "testing/vote_fixture.h"

namespace votetest {
namespace {

constexpr uint8_t kAnon = 0x08, kKeep = 0x20;
constexpr int32_t kNow = 1712345678;

class AddTest : public VotingTest {
 protected:
  void SetUp() override {
    VotingTest::SetUp();
    std::strcpy(sessionState.LookupName, "Jane Doe");
    fake.SetNow(kNow);
  }
  void BeSysop() {
    std::strcpy(kitControl.callerName, "Sam Sysop");
    std::strcpy(sessionState.LookupName, "Sam Sysop");
  }
  // A posted question as it must be stored: no votes, no voters, created now.
  static Question Posted(std::string text, std::vector<std::string> lines, int count, uint8_t flags,
                         std::string creator = "Jane Doe") {
    Question q;
    q.text = std::move(text);
    q.lines = std::move(lines);
    q.answerCount = count;
    q.votes = std::vector<uint16_t>(size_t(count), 0);
    q.voters = 0;
    q.flags = flags;
    q.creator = std::move(creator);
    q.created = kNow;
    return q;
  }
};

TEST_F(AddTest, OptionsAskedFollowTheSettingsAndTheCallersRights) {
  struct Case {
    const char* name;
    bool sysop;
    uint8_t multipleAnswers, allowAnonymous, answerAdding, multipleAdds;
    const char* keys;
    uint8_t flags;
    std::vector<const char*> asked;  // among kAll, in this order
  };
  const std::vector<const char*> kAll = {"Can people choose",     "Anonymous",
                                         "never be deleted",      "to be forced",
                                         "add their own options", "add more than one answer"};
  // clang-format off
  const Case cases[] = {
      {"caller, everything optional", false, 1, 1, kOptional, kOptional, "Y1YTopic\rA\rB\r\rYYY",
       kMulti | kOneLine | kAnon | kAdd | kAdds, {"Can people choose", "Anonymous", "add their own options",
                                                   "add more than one answer"}},
      {"caller, nothing optional", false, 0, 0, kNever, kNever, "1Topic\rA\rB\r\rY", kOneLine, {}},
      {"no to adding skips the adds question", false, 1, 1, kOptional, kOptional, "N1NTopic\rA\rB\r\rNY",
       kOneLine, {"Can people choose", "Anonymous", "add their own options"}},
      {"adds never: not asked", false, 0, 0, kOptional, kNever, "1Topic\rA\rB\r\rYY", kOneLine | kAdd,
       {"add their own options"}},
      {"both forced: set unasked", false, 0, 0, ::kForced, ::kForced, "1Topic\rA\rB\r\rY", kOneLine | kAdd | kAdds, {}},
      {"adds forced though adding refused", false, 0, 0, kOptional, ::kForced, "1Topic\rA\rB\r\rNY",
       kOneLine | kAdds, {"add their own options"}},
      {"sysop is asked the adds question even when never", true, 1, 1, kOptional, kNever,
       "N1NYYTopic\rA\rB\r\rYNY", kOneLine | kKeep | kForced | kAdd, kAll},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    if (c.sysop) BeSysop();
    votingSettings.MultipleAnswers = c.multipleAnswers;
    votingSettings.AllowAnonymous = c.allowAnonymous;
    votingSettings.AnswerAdding = c.answerAdding;
    votingSettings.MultipleAdds = c.multipleAdds;
    Write(kQuestionFile, Question{}.Bytes());
    ASSERT_TRUE(Run(AddQuestion, c.keys));
    Question expected = Posted("Topic", {"A", "B"}, 2, c.flags, c.sysop ? "Sam Sysop" : "Jane Doe");
    EXPECT_EQ(Read(kQuestionFile), Question{}.Bytes() + expected.Bytes());

    std::string out = fake.TakeLineOutput();
    std::vector<const char*> seen;
    for (const char* prompt : kAll)
      if (out.find(prompt) != std::string::npos) seen.push_back(prompt);
    EXPECT_EQ(seen, c.asked);
  }
}

// Every text of the dialogue once, in each scheme: the two-line layout with its
// second-line prompt in one run, the one-line layout in the other, an empty first
// answer refused in both.
TEST_F(AddTest, ScreensAreByteExactInBothSchemes) {
  struct Case {
    int scheme;
    bool ansi;
    const char* keys;
    std::vector<std::string> pieces;
    Question stored;
  };
  const std::string dashes70(70, '-');
  // clang-format off
  const Case cases[] = {
      {0, true, "Y2NYNLunch?\r\rSoup\rhot\rSalad\r\r\rYNY",
       {"\f", "`bright red`", "                                Add A Question\n\r", "`red`", std::string(79, '\xC4'),
        "\n\r\n\r",
        "`bright green`Can people choose more than one answer? If not they will be allowed to only\r\n",
        "choose one of the answers. (Y/N)`green`", " Yes\n\r\n\r",
        "`bright green`Should the answers to the question be:\n\r",
        "                       1) 15 answers, 1 line per answer or,\n\r",
        "                       2) 7 answers, 2 lines per answer\n\r", "Well:`green`", " 7 by 2\n\r\n\r",
        "`bright green`Do You want to post the question as Anonymous? (Y/N)`green`", " No\n\r\n\r",
        "`bright green`Do you want your question to never be deleted (by timed deletion)? (Y/N)`green`",
        " Yes\n\r\n\r",
        "`bright green`Do you want your question to be forced? So that everybody who enters the door\n\r",
        "will have to vote on it? (Y/N)`green`", " No\n\r\n\r",
        "\f", "`bright red`", "                                Add A Question\n\r", "`red`", std::string(79, '\xC4'),
        "\n\r\n\r",
        "`bright green`Enter Your Question (blank line cancels)\n\r", "`green`[" + dashes70 + "]\n\r ",
        "Lunch?", "\n\r",
        "\n\r`bright green`Enter Possible Answers (blank line when done)\n\r",
        "`green`   [------------------------------]\n\r",
        "`bright green` 1: `green`", "\n\r", "`bright green`  : `green`",
        "\n\r`bright red`Question has to have at least 2 answers!\n\r",
        "`green`   [------------------------------]\n\r",
        "`bright green` 1: `green`", "Soup", "\n\r", "`bright green`  : `green`", "hot", "\n\r",
        "`bright green` 2: `green`", "Salad", "\n\r", "`bright green`  : `green`", "\n\r",
        "`bright green` 3: `green`", "\n\r", "`bright green`  : `green`",
        "\n\r`bright green`Should voters be able to add their own options? (Y/N) `green`", "Yes\n\r",
        "\n\r`bright green`Should one voter be able to add more than one answer? (Y/N) `green`", "No\n\r",
        "\n\r`bright green`Do you wish to save this new question? (Y/N) `green`"},
       Posted("Lunch?", {"Soup", "hot", "Salad", ""}, 2, kMulti | kKeep | kAdd, "Sam Sysop")},
      {1, false, "N1YNYLunch?\r\rSoup\rSalad\r\rNY",
       {"\f", "`bright`", "                                Add A Question\n\r", "`bright black`",
        std::string(79, '-'), "\n\r\n\r",
        "`bright black`Can people choose more than one answer`white`? `bright black`If not they will be allowed to "
        "only\r\n",
        "choose one of the answers`white`. (`bright black`Y`white`/`bright black`N`white`)", " No\n\r\n\r",
        "`bright black`Should the answers to the question be`white`:\n\r",
        "                       `bright`1`white`) `bright`15 `bright black`answers`white`, `bright`1 `bright "
        "black`line per answer or`white`,\n\r",
        "                       `bright`2`white`) `bright`7 `bright black`answers`white`, `bright`2 `bright "
        "black`lines per answer\n\r",
        "`bright black`Well`white`:", " 15 by 1\n\r\n\r",
        "`bright black`Do You want to post the question as Anonymous`white`? (`bright black`Y`white`/`bright "
        "black`N`white`)",
        " Yes\n\r\n\r",
        "`bright black`Do you want your question to never be deleted `white`(`bright black`by timed "
        "deletion`white`)? (`bright black`Y`white`/`bright black`N`white`)",
        " No\n\r\n\r",
        "`bright black`Do you want your question to be forced`white`? `bright black`So that everybody who enters "
        "the door\n\r",
        "will have to vote on it`white`? (`bright black`Y`white`/`bright black`N`white`)", " Yes\n\r\n\r",
        "\f", "`bright`", "                                Add A Question\n\r", "`bright black`",
        std::string(79, '-'), "\n\r\n\r",
        "`bright black`Enter Your Question `white`(`bright black`blank line cancels`white`)\n\r",
        "[" + dashes70 + "]\n\r ", "Lunch?", "\n\r",
        "\n\r`bright black`Enter Possible Answers `white`(`bright black`blank line when done`white`)\n\r",
        "   [------------------------------]\n\r",
        "`bright` 1`white`: `white`", "\n\r",
        "\n\r`bright black`Question has to have at least `bright`2 `bright black`answers`white`!\n\r",
        "   [------------------------------]\n\r",
        "`bright` 1`white`: `white`", "Soup", "\n\r", "`bright` 2`white`: `white`", "Salad", "\n\r",
        "`bright` 3`white`: `white`", "\n\r",
        "\n\r`bright black`Should voters be able to add their own options`white`? (`bright black`Y`white`/`bright "
        "black`N`white`) ",
        "No\n\r",
        "\n\r`bright black`Do you wish to save this new question`white`? (`bright black`Y`white`/`bright "
        "black`N`white`) "},
       Posted("Lunch?", {"Soup", "Salad"}, 2, kOneLine | kAnon | kForced, "Sam Sysop")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    NewCase();
    BeSysop();
    votingSettings.ColorScheme = uint16_t(c.scheme);
    kitControl.ansiOn = c.ansi;
    ASSERT_TRUE(Run(AddQuestion, c.keys));
    std::string actual = fake.TakeLineOutput();
    EXPECT_EQ(actual, Rendered(c.pieces));
    EXPECT_EQ(Read(kQuestionFile), c.stored.Bytes()) << "a missing question file is created";
  }
}

TEST_F(AddTest, LeavingEarlySavesNothingAndSaysNothing) {
  struct Case {
    const char* name;
    const char* keys;
    const char* lastOutput;  // the dialogue's output ends with it
  };
  const Case cases[] = {
      {"empty question text", "N1N\r", "]\n\r \n\r"},
      {"no at the save question", "N1NTopic\rA\rB\r\rNN", "save this new question? (Y/N) `green`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Write(kQuestionFile, Question{}.Bytes());
    ASSERT_TRUE(Run(AddQuestion, c.keys));
    EXPECT_EQ(Read(kQuestionFile), Question{}.Bytes());
    std::string out = fake.TakeLineOutput();
    std::string tail = Rendered({c.lastOutput});
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

// Keys that are no answer to a yes/no or layout question are ignored unechoed.
TEST_F(AddTest, OtherKeysAtTheOptionQuestionsAreIgnored) {
  votingSettings.AnswerAdding = kNever;
  ASSERT_TRUE(Run(AddQuestion, "x3Yq0 2znTopic\rA\r\rB\r\r\rQy"));
  EXPECT_EQ(Read(kQuestionFile), Posted("Topic", {"A", "", "B", ""}, 2, kMulti).Bytes());
  std::string out = fake.TakeLineOutput();
  for (const char* echo : {"(Y/N) Yes\n\r\n\rShould", "Well: 7 by 2\n\r\n\rDo You", "Anonymous? (Y/N) No\n\r\n\r\n"})
    EXPECT_NE(out.find(echo), std::string::npos) << echo;
  EXPECT_TRUE(out.ends_with("save this new question? (Y/N) "));
}

TEST_F(AddTest, FullAnswerListEndsInputAndRulesOutAdding) {
  struct Case {
    const char* layout;
    int limit;
  };
  for (const Case& c : {Case{"1", 15}, Case{"2", 7}}) {
    SCOPED_TRACE(c.layout);
    NewCase();
    votingSettings.AnswerAdding = ::kForced;
    votingSettings.MultipleAdds = ::kForced;
    std::string keys = std::string("N") + c.layout + "NFull?\r";
    std::vector<std::string> lines;
    for (int k = 1; k <= c.limit; ++k) {
      std::string answer = "Answer " + std::to_string(k);
      keys += answer + (c.limit == 7 ? "\r\r" : "\r");
      lines.push_back(answer);
      if (c.limit == 7) lines.push_back("");
    }
    keys += "Y";  // straight to the save question
    ASSERT_TRUE(Run(AddQuestion, keys));
    uint8_t layout = c.limit == 15 ? kOneLine : 0;
    EXPECT_EQ(Read(kQuestionFile), Posted("Full?", lines, c.limit, layout | kAdds).Bytes());
    std::string out = fake.TakeLineOutput();
    EXPECT_EQ(out.find("add their own options"), std::string::npos);
    EXPECT_EQ(out.find(std::to_string(c.limit + 1) + ": "), std::string::npos);
  }
}

// Over-long lines stop at the field's width; characters erased with Backspace
// leave nothing behind the NUL.
TEST_F(AddTest, TextsAreCutAtTheirFieldWidths) {
  votingSettings.AnswerAdding = kNever;
  std::string question(75, 'Q');
  std::string answer(34, 'a');
  std::string keys = "N1N" + question + "\r" + answer + "\rShortXYZ\b\b\b\r\r\r";
  keys += "Y";
  ASSERT_TRUE(Run(AddQuestion, keys));
  EXPECT_EQ(Read(kQuestionFile), Posted(std::string(70, 'Q'), {std::string(30, 'a'), "Short"}, 2, kOneLine).Bytes());
}

// A new question's answer that one of its earlier answers already is (without
// case, blanks at either end or runs of blanks; two lines as one text) is
// refused and the same number asked for again; a refused answer is not counted
// and leaves nothing in the record. Without NoSameAnswer both are kept.
TEST_F(AddTest, NoSameAnswerAmongTheNewQuestionsAnswers) {
  struct Case {
    const char* name;
    uint8_t noSame;
    const char* layout;
    std::string answers;  // the keys from the first answer to the blank line that ends them
    std::vector<std::string> lines;
    int count;
    int refused;
  };
  // clang-format off
  const Case cases[] = {
      {"the same in another case", 1, "1", "Yes\r  yES \rNo\r\r", {"Yes", "No"}, 2, 1},
      {"not counted towards the two", 1, "1", "A\ra\r\rB\r\r", {"A", "B"}, 2, 1},
      {"refused last leaves nothing behind", 1, "1", "A\rBig  dog\rbig dog\r\r", {"A", "Big  dog"}, 2, 1},
      {"two lines as one text", 1, "2", "Soup\rhot\rsoup hot\r\rSoup\r\r\r", {"Soup", "hot", "Soup", ""}, 2, 1},
      {"setting off", 0, "1", "Yes\ryes\r\r", {"Yes", "yes"}, 2, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    votingSettings.NoSameAnswer = c.noSame;
    votingSettings.AnswerAdding = kNever;
    ASSERT_TRUE(Run(AddQuestion, std::string("N") + c.layout + "NTopic\r" + c.answers + "Y"));
    EXPECT_EQ(Read(kQuestionFile), Posted("Topic", c.lines, c.count, *c.layout == '1' ? kOneLine : 0).Bytes());
    const std::string out = fake.TakeLineOutput();
    EXPECT_EQ(testtext::Count(out, "That answer is already there!"), c.refused);
  }
}

// The refusal in each scheme, with the ruler again before the same number.
TEST_F(AddTest, NoSameAnswerIsToldInBothSchemes) {
  struct Case {
    uint16_t scheme;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {0,
       {"\n\r`bright red`That answer is already there!\n\r", "`green`   [------------------------------]\n\r",
        "`bright green` 2: `green`"}},
      {1,
       {"\n\r`bright black`That answer is already there`white`!\n\r", "   [------------------------------]\n\r",
        "`bright` 2`white`: `white`"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    NewCase();
    votingSettings.ColorScheme = c.scheme;
    votingSettings.AnswerAdding = kNever;
    ASSERT_TRUE(Run(AddQuestion, "N1NTopic\rA\rA\rB\r\rY"));
    EXPECT_EQ(Read(kQuestionFile), Posted("Topic", {"A", "B"}, 2, kOneLine).Bytes());
    const std::string out = fake.TakeLineOutput();
    EXPECT_NE(out.find(Rendered(c.told)), std::string::npos) << testing::PrintToString(out);
  }
}

TEST_F(AddTest, QuestionLimitCountsDeletedRecordsUnderTheHold) {
  const std::string kKeys = "N1NTopic\rA\rB\r\rNY";
  Question deleted;
  deleted.flags = kOneLine | kDel;
  std::string full;
  for (int i = 0; i < 400; ++i) full += (i % 2 ? deleted : Question{}).Bytes();

  Write(kQuestionFile, full);
  ASSERT_TRUE(Run(AddQuestion, kKeys + "\r"));
  EXPECT_EQ(Read(kQuestionFile), full);
  std::string out = fake.TakeLineOutput();
  std::string tail = Rendered({"`bright`Cannot add another question, BaLlOtRa is limited to 400 questions.\n\r",
                               "`bright`Press [ENTER] to continue."});
  EXPECT_NE(out.find(tail), std::string::npos);

  // One record fewer, and a torn tail behind it: the new record still lands at 399.
  NewCase();
  std::string almost = full.substr(0, 399 * 610);
  Write(kQuestionFile, almost + std::string(100, 'x'));
  ASSERT_TRUE(Run(AddQuestion, kKeys));
  EXPECT_EQ(Read(kQuestionFile), almost + Posted("Topic", {"A", "B"}, 2, kOneLine).Bytes());
}

TEST_F(AddTest, FailuresLeaveTheFileAsItWas) {
  const std::string kKeys = "N1NTopic\rA\rB\r\rNY\r";
  const std::string before = Question{}.Bytes();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    const char* sysop;  // what the sysop is told beside it, before the path's ": " and why
  };
  const Case cases[] = {
      {"held by another node", [&] { fake.SetBusy(kQuestionFile, true); }, "Unable to access the question file.\n\r",
       "Unable to access the question file"},
      {"first write fails", [&] { fake.FailNth(1, kit::IoKind::kWrite); }, "Unable to write to question file.\n\r",
       "Unable to add a question to"},
      {"every write fails", [&] { fake.FailNth(1, kit::IoKind::kWrite, true); },
       "Unable to write to question file.\n\r", "Unable to add a question to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    // A socket line: the sysop's cause goes to standard error as well.
    fake.AttachLine(kit::LineKind::kSocket, -1);
    Write(kQuestionFile, before);
    c.arrange();
    ASSERT_TRUE(Run(AddQuestion, kKeys));
    const std::string said = fake.ProcessErrors();
    EXPECT_NE(said.find(std::string(c.sysop) + " " + fake.PathOf(kQuestionFile) + ": "), std::string::npos) << said;
    fake.AttachLine(kit::LineKind::kStdio, -1);
    fake.FailNth(0);
    fake.SetBusy(kQuestionFile, false);
    EXPECT_EQ(Read(kQuestionFile), before);
    std::string out = fake.TakeLineOutput();
    EXPECT_NE(out.find(Rendered({c.message, "`bright`Press [ENTER] to continue."})), std::string::npos);
    fake.SetNow(kNow);
    // Whatever a failed write left, the next question gets number 1.
    ASSERT_TRUE(Run(AddQuestion, kKeys.substr(0, kKeys.size() - 1)));
    EXPECT_EQ(Read(kQuestionFile), before + Posted("Topic", {"A", "B"}, 2, kOneLine).Bytes());
  }
}

}  // namespace
}  // namespace votetest
