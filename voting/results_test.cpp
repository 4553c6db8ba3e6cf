// The result screen and the results dialogue in-process. Records are put together
// from the published offsets. The colour delimiter is switched off, so colour
// descriptions come out as written and both schemes compare byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"
#include "testing/record_bytes.h"
#include "testing/text_count.h"
#include "voting/voting.h"

namespace {

using Bytes = std::string;
using testtext::Count;

struct Made {
  std::string text = "Best pet?";
  std::vector<std::string> lines;  // AnswerLines in order
  std::vector<uint16_t> votes;
  uint16_t voters = 0;
  uint8_t flags = kOneLineAnswers;
  int answerCount = -1;  // -1: one answer per line (or per two lines)
  std::string creator = "Jane Doe";
  int32_t created = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
};

Bytes Encode(const Made& s) {
  int count =
      s.answerCount >= 0 ? s.answerCount : int(s.flags & kOneLineAnswers ? s.lines.size() : (s.lines.size() + 1) / 2);
  return testrec::Question{.text = s.text,
                           .lines = s.lines,
                           .answerCount = count,
                           .votes = s.votes,
                           .voters = s.voters,
                           .flags = s.flags,
                           .creator = s.creator,
                           .created = s.created}
      .Bytes();
}

QuestionRecord Record(const Made& s) {
  Bytes b = Encode(s);
  QuestionRecord r;
  DecodeQuestion(reinterpret_cast<const uint8_t*>(b.data()), &r);
  return r;
}

std::string Pad(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

const std::string kDash(79, '-');
const std::string kLine(79, '\xC4');
const std::string kPauseDef = "`bright`Press [ENTER] to continue.\n\r";
const std::string kPauseTnw =
    "`bright black`Press `white`[`bright black`ENTER`white`]`bright black` to continue`white`.`bright black`\n\r";
const std::string kCreatedOn = "Tue Nov 14 22:13:20 2023\n";

class ResultsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    std::strcpy(sessionState.LookupName, "Jane Doe");
    std::strcpy(kitControl.callerName, "Jane Doe");
    std::strcpy(kitControl.sysopName, "Sam Sysop");
    kitControl.securityLevel = 50;
    kitControl.colourDelimiter = 0;
  }
  // The screen ShowResults(record, 0) draws, the Enter typed for its pause.
  std::string Screen(const QuestionRecord& r) {
    fake.TypeOnLine("\r");
    EXPECT_EQ(ShowResults(r, 0), 1);
    EXPECT_EQ(fake.KeysLeft(), 0u);
    return fake.TakeLineOutput();
  }
  void WriteQuestions(const std::vector<Made>& mades) {
    Bytes file;
    for (const Made& s : mades) file += Encode(s);
    fake.PutFile(kQuestionFile, file);
  }
};

TEST_F(ResultsTest, OneLineQuestionOnAPlainTerminal) {
  Made s;
  s.lines = {"Cat", "Dog", "Goldfish named Wanda the Third"};
  s.votes = {2, 1, 0};
  s.voters = 3;
  // clang-format off
  const std::string expected =
      "\n\n\r\f`bright red`Best pet?\n\r"
      "`red`Question created by Jane Doe on " + kCreatedOn + "\n\r"
      "`bright green`Response                        Votes  Percent  Graph\n\r"
      "`green`" + kDash + "\n\r"
      "`bright yellow`" + Pad("Cat", 30) + "  2       66%     `bright``bright red`" + std::string(31, '=') + "\n\r"
      "`bright cyan`" + Pad("Dog", 30) + "  1       33%     `bright`" + std::string(15, '=') + "\n\r"
      "`bright yellow`Goldfish named Wanda the Third  0        0%     `bright`\n\r"
      "`green`" + kDash + "\n\r"
      "`green`              PEOPLE WHO VOTED: 3\n\r" + kPauseDef;
  // clang-format on
  EXPECT_EQ(Screen(Record(s)), expected);
}

TEST_F(ResultsTest, TwoLineQuestionOnAnAnsiTerminal) {
  Made s;
  s.text = "Which colour?";
  s.flags = 0;
  s.lines = {"Red", "dark, like wine", "Blue", ""};
  s.votes = {1, 1};
  s.voters = 2;
  votingSettings.ColorScheme = 1;
  votingSettings.ColoredResults = 0;
  kitControl.ansiOn = true;
  const std::string lower(31, '\xDC'), upper(31, '\xDF');
  // clang-format off
  const std::string expected =
      "\n\n\r\f\033[2J\033[H`bright`Which colour?\n\r"
      "`bright black`Question created by `white`Jane Doe`bright black` on `bright`" + kCreatedOn + "\n\r"
      "`bright black`Response                        Votes  Percent  Graph\n\r"
      "`white`" + kLine + "\n\r"
      "`bright black`" + Pad("Red", 30) + "  1       50%     `white``bright`" + lower + "\n\r"
      "`bright black`" + Pad("dark, like wine", 48) + "`white``bright`" + upper + "\n\r"
      "`bright black`" + Pad("Blue", 30) + "  1       50%     `white``bright`" + lower + "\n\r"
      "`bright black`" + std::string(48, ' ') + "`white``bright`" + upper + "\n\r"
      "`white`" + kLine + "\n\r"
      "`bright black`              PEOPLE WHO VOTED`white`: `bright`2\n\r" + kPauseTnw;
  // clang-format on
  EXPECT_EQ(Screen(Record(s)), expected);

  // Without ANSI or AVATAR the second row has no bar, and AVATAR gets repeats.
  kitControl.ansiOn = false;
  votingSettings.ColorScheme = 0;
  std::string plain = Screen(Record(s));
  EXPECT_NE(plain.find(Pad("dark, like wine", 48) + "`bright``bright red`\n\r"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  1       50%     `bright``bright red`" + std::string(31, '=') + "\n\r"), std::string::npos);
  kitControl.avatarOn = true;
  std::string avatar = Screen(Record(s));
  EXPECT_NE(avatar.find("`green`\x19\xC4\x4F\n\r"), std::string::npos);
  EXPECT_NE(avatar.find("`bright red`\x19\xDC\x1F\n\r"), std::string::npos);
  EXPECT_NE(avatar.find("`bright red`\x19\xDF\x1F\n\r"), std::string::npos);
}

TEST_F(ResultsTest, PercentagesAndBars) {
  votingSettings.ColoredResults = 0;
  struct Row {
    unsigned percent;
    int bar;
    bool top;
  };
  struct Case {
    const char* what;
    uint16_t voters;
    std::vector<uint16_t> votes;
    std::vector<Row> rows;
  } cases[] = {
      {"65535 votes do not wrap", 65535, {65535, 0}, {{100, 31, true}, {0, 0, false}}},
      {"900 of 1000", 1000, {900, 100}, {{90, 31, true}, {10, 3, false}}},
      {"a tie at the top", 3, {1, 1, 0}, {{33, 31, true}, {33, 31, true}, {0, 0, false}}},
      {"nobody chose a remaining answer", 5, {0, 0}, {{0, 0, true}, {0, 0, true}}},
      {"several answers a voter", 2, {2, 2, 1}, {{100, 31, true}, {100, 31, true}, {50, 15, false}}},
      {"more votes than voters", 1, {3, 1}, {{300, 31, true}, {100, 10, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Made s;
    s.voters = c.voters;
    s.votes = c.votes;
    for (size_t i = 0; i < c.votes.size(); ++i) s.lines.push_back("A" + std::to_string(i));
    std::string shown = Screen(Record(s));
    size_t at = shown.find(kDash) + kDash.size() + 2;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      char cells[40];
      std::snprintf(cells, sizeof cells, "  %-5u  %3u%%     ", unsigned(c.votes[i]), c.rows[i].percent);
      std::string row = "`green`" + Pad("A" + std::to_string(i), 30) + cells + "`bright`" +
                        (c.rows[i].top ? "`bright red`" : "") + std::string(size_t(c.rows[i].bar), '=') + "\n\r";
      EXPECT_EQ(shown.substr(at, row.size()), row) << i;
      at += row.size();
    }
    EXPECT_EQ(shown.substr(at, 7 + kDash.size()), "`green`" + kDash);
  }
}

TEST_F(ResultsTest, AnswerCountsOutsideTheLayoutStayInside) {
  struct Case {
    const char* what;
    uint8_t flags;
    int storedCount;
    int rows;
  } cases[] = {
      {"no answers", kOneLineAnswers, 0, 0},
      {"negative", kOneLineAnswers, 0xF0, 0},
      {"too many one-line", kOneLineAnswers, 0x7F, 15},
      {"too many two-line", 0, 16, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Made s;
    s.flags = c.flags;
    s.answerCount = c.storedCount;
    for (int i = 0; i < 15; ++i) s.lines.push_back("L" + std::to_string(i));
    s.votes.assign(15, 1);
    s.voters = 1;
    std::string shown = Screen(Record(s));
    EXPECT_EQ(Count(shown, "100%"), c.rows);
    EXPECT_NE(shown.find("PEOPLE WHO VOTED: 1\n\r"), std::string::npos);
  }
  // A record changed in memory past its layout is clamped as well.
  Made s;
  s.flags = 0;
  s.lines.assign(15, "x");
  s.voters = 1;
  QuestionRecord r = Record(s);
  r.AnswerCount = 15;
  std::string shown = Screen(r);
  EXPECT_EQ(Count(shown, "  0%"), 7u);
}

TEST_F(ResultsTest, CreatorLine) {
  struct Case {
    bool anonymous;
    bool sysop;
    uint16_t scheme;
    int32_t created;
    std::string line;
  } cases[] = {
      {false, false, 0, 1700000000, "`red`Question created by Jane Doe on " + kCreatedOn + "\n\r"},
      {false, true, 0, 1700000000, "`red`Question created by Jane Doe on " + kCreatedOn + "\n\r"},
      {true, true, 0, 1700000000,
       "`red`Question created `bright`Anonymously`red` by Jane Doe on " + kCreatedOn + "\n\r"},
      {true, false, 0, 1700000000, "`red`Question created by Anonymous on " + kCreatedOn + "\n\r"},
      {false, false, 1, 0,
       "`bright black`Question created by `white`Jane Doe`bright black` on `bright`Thu Jan 01 00:00:00 1970\n\n\r"},
      {true, true, 1, -1,
       "`bright black`Question created `bright`Anonymously`bright black` by `white`Jane Doe on "
       "`bright`Wed Dec 31 23:59:59 1969\n\n\r"},
      {true, false, 1, 1700000000,
       "`bright black`Question created by `white`Anonymous`bright black` on `bright`" + kCreatedOn + "\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.anonymous) + std::to_string(c.sysop) + std::to_string(c.scheme));
    votingSettings.ColorScheme = c.scheme;
    kitControl.securityLevel = c.sysop ? 32767 : 50;
    Made s;
    s.lines = {"Yes"};
    s.votes = {1};
    s.voters = 1;
    s.created = c.created;
    if (c.anonymous) s.flags |= kAnonymous;
    std::string shown = Screen(Record(s));
    size_t start = shown.find("Best pet?\n\r") + 11;
    EXPECT_EQ(shown.substr(start, c.line.size()), c.line);
  }
  // The sysop by name sees the creator as well.
  kitControl.securityLevel = 10;
  std::strcpy(kitControl.callerName, "Sam Sysop");
  votingSettings.ColorScheme = 0;
  Made s;
  s.votes = {1};
  s.lines = {"Yes"};
  s.voters = 1;
  s.flags |= kAnonymous;
  EXPECT_NE(Screen(Record(s)).find("Anonymously`red` by Jane Doe"), std::string::npos);
}

TEST_F(ResultsTest, NobodyVotedYet) {
  Made s;
  s.lines = {"Yes", "No"};
  struct Case {
    uint16_t scheme;
    int walk;
    std::string expected;
  } cases[] = {
      {0, 0, "\n\n\r\f`bright green`Best pet?\n\n\r`green`Nobody has voted on this question yet.\n\n\r" + kPauseDef},
      {1, 1,
       "\n\n\r\f`bright`Best pet?\n\n\r`bright black`Nobody has voted on this question yet`white`.\n\n\r" + kPauseTnw},
  };
  for (const Case& c : cases) {
    votingSettings.ColorScheme = c.scheme;
    fake.TypeOnLine("S\r");  // no stop prompt: S is not taken, Enter is
    EXPECT_EQ(ShowResults(Record(s), c.walk), 1);
    EXPECT_EQ(fake.KeysLeft(), 0u);
    EXPECT_EQ(fake.TakeLineOutput(), c.expected);
  }
}

TEST_F(ResultsTest, StopPromptOfTheWalk) {
  Made s;
  s.lines = {"Yes"};
  s.votes = {1};
  s.voters = 1;
  const std::string def =
      "`green`              PEOPLE WHO VOTED: 1\n\r`bright`Press [ENTER] to continue or [S] to stop :";
  const std::string tnw =
      "`bright black`Press `white`[`bright black`ENTER`white`] `bright black`to continue or `white`[`bright "
      "black`S`white`] `bright black`to stop `white`:";
  struct Case {
    uint16_t scheme;
    const char* keys;
    int result;
    const std::string& ending;
    // clang-format off
  } cases[] = {
      {0, "xqS", 0, def}, {0, "x\r", 1, def}, {1, "s", 0, tnw}, {1, "\n", 1, tnw},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    votingSettings.ColorScheme = c.scheme;
    fake.TypeOnLine(c.keys);
    EXPECT_EQ(ShowResults(Record(s), 1), c.result);
    EXPECT_EQ(fake.KeysLeft(), 0u);
    std::string shown = fake.TakeLineOutput();
    ASSERT_GE(shown.size(), c.ending.size());
    EXPECT_EQ(shown.substr(shown.size() - c.ending.size()), c.ending) << "nothing echoed after the prompt";
  }
}

class ViewResultsTest : public ResultsTest {
 protected:
  void SetUp() override {
    ResultsTest::SetUp();
    std::vector<Made> mades(5);
    const char* texts[] = {"Voted", "Own unvoted", "Deleted", "Unvoted", "Voted too"};
    for (int i = 0; i < 5; ++i) {
      mades[size_t(i)].text = texts[i];
      mades[size_t(i)].lines = {"Yes", "No"};
      mades[size_t(i)].votes = {1, 0};
      mades[size_t(i)].voters = 1;
      if (i != 1) mades[size_t(i)].creator = "Someone Else";
    }
    mades[2].flags |= kDeleted;
    WriteQuestions(mades);
    sessionState.User.Answers[0] = 1;
    sessionState.User.Answers[2] = 1;
    sessionState.User.Answers[4] = 2;
  }
  // The question texts of the result screens, in the order shown.
  static std::vector<std::string> Shown(const std::string& out) {
    std::vector<std::string> texts;
    for (size_t at = out.find("\f`bright red`"); at != std::string::npos; at = out.find("\f`bright red`", at + 1)) {
      size_t start = at + 13;
      if (out[start] == ' ') continue;  // the list's header
      texts.push_back(out.substr(start, out.find("\n\r", start) - start));
    }
    return texts;
  }
};

TEST_F(ViewResultsTest, WalkShowsWhatTheSettingsAllow) {
  const std::string noMoreVoted = "\n\n\rThere are no more questions that you have voted on.\n\n\r" + kPauseDef;
  const std::string noMore = "\n\r\nThere are no more questions.\n\n\r" + kPauseDef;
  struct Case {
    uint16_t viewUnanswered;
    uint8_t viewOwn;
    std::vector<std::string> shown;
    const std::string& end;
  } cases[] = {
      {kFilterVoted, 1, {"Voted", "Own unvoted", "Voted too"}, noMoreVoted},
      {kFilterVoted, 0, {"Voted", "Voted too"}, noMoreVoted},
      {kFilterVoted | kFilterUnvoted, 0, {"Voted", "Own unvoted", "Unvoted", "Voted too"}, noMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.size());
    votingSettings.ViewUnanswered = c.viewUnanswered;
    votingSettings.ViewOwnResults = c.viewOwn;
    fake.TypeOnLine(std::string(c.shown.size(), '\r') + "\r");
    ViewResults(1);
    EXPECT_EQ(fake.KeysLeft(), 0u);
    std::string out = fake.TakeLineOutput();
    EXPECT_EQ(Shown(out), c.shown);
    ASSERT_GE(out.size(), c.end.size());
    EXPECT_EQ(out.substr(out.size() - c.end.size()), c.end);
  }

  // S stops the walk at once, without the end message.
  votingSettings.ViewUnanswered = kFilterVoted;
  votingSettings.ViewOwnResults = 1;
  fake.TypeOnLine("\rS\r");
  ViewResults(1);
  EXPECT_EQ(fake.KeysLeft(), 1u);
  std::string out = fake.TakeLineOutput();
  EXPECT_EQ(Shown(out), (std::vector<std::string>{"Voted", "Own unvoted"}));
  EXPECT_EQ(out.find("no more"), std::string::npos);
}

TEST_F(ViewResultsTest, PickOneAtATime) {
  votingSettings.ViewOwnResults = 0;
  // The list holds Voted and Voted too; "2" shows the second, the list comes back.
  fake.TypeOnLine("2\r1\rq");
  ViewResults(0);
  EXPECT_EQ(fake.KeysLeft(), 0u);
  std::string out = fake.TakeLineOutput();
  const std::string header = "`bright red`                                 View Results\n\r";
  EXPECT_EQ(Count(out, header), 3u);
  EXPECT_EQ(Shown(out), (std::vector<std::string>{"Voted too", "Voted"}));
  EXPECT_EQ(out.substr(out.size() - 8), " [Q]uit:");

  // The list comes back at the page of the last pick.
  std::vector<Made> many(20);
  for (int i = 0; i < 20; ++i) {
    many[size_t(i)].text = "Q" + std::to_string(i);
    many[size_t(i)].voters = 1;
    sessionState.User.Answers[i] = 1;
  }
  WriteQuestions(many);
  fake.TypeOnLine("N2\rq");
  ViewResults(0);
  out = fake.TakeLineOutput();
  EXPECT_EQ(Shown(out), (std::vector<std::string>{"Q18"}));
  EXPECT_NE(out.find("[Page 2]", out.find("Q18\n\r")), std::string::npos);

  // Nothing to show: the chooser says so and the dialogue ends.
  sessionState.User = UserRecord{};
  fake.TypeOnLine("\r");
  ViewResults(0);
  EXPECT_EQ(fake.TakeLineOutput(), "\n\rThere are no questions that you have voted on.\n\n\r" + kPauseDef);
}

}  // namespace
