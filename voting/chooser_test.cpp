// The question chooser and the finder in-process, with the fake platform's files.
// Question files are put together from the published offsets. Most tests switch
// the colour delimiter off, so that the colour descriptions come out as written and
// both schemes can be compared byte for byte on a plain terminal.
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

using testrec::BlankQuestion;
using testtext::Count;

// The pause in scheme 0; the scheme 1 form is spelled out where a test needs it.
const std::string kPause = "`bright`Press [ENTER] to continue.\n\r";
// Ends its own line, since ShowPage adds no break after the header.
const std::string kVoteHeader = "                              Vote On A Question\n\r";

// Each test writes a question file to the fake platform, queues the caller's keys, runs the
// chooser or the finder, and then takes the output as one string to compare. Votes are set
// straight in sessionState.
class ChooserTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // The same name as the creator in WriteNumbered, so those questions count as the caller's own.
    std::strcpy(sessionState.LookupName, "Jane Doe");
    kitControl.colourDelimiter = 0;
  }

  void WriteQuestions(const Bytes& bytes) { fake.PutFile(kQuestionFile, bytes); }
  // n plain questions named Q0, Q1, ...
  void WriteNumbered(int n) {
    Bytes file;
    for (int q = 0; q < n; ++q)
      file += BlankQuestion{.text = "Q" + std::to_string(q), .answerCount = 2, .creator = "Jane Doe"}.Bytes();
    WriteQuestions(file);
  }
  // Bit 0 stands for the first answer; a set of 0 takes the vote back.
  void Voted(int number, AnswerSet set = 1) { sessionState.User.Answers[number] = set; }

  // The record numbers of the entries on the page shown, from their " Qn" texts.
  static std::vector<int> Listed(const std::string& shown) {
    // The match starts at a backtick, so the [Q]uit in the prompt is not taken for an entry. stoi
    // stops at the first character after the digits.
    std::vector<int> numbers;
    for (size_t at = shown.find("` Q"); at != std::string::npos; at = shown.find("` Q", at + 1))
      numbers.push_back(std::stoi(shown.substr(at + 3)));
    return numbers;
  }
  // The entries that ChooseQuestion lists on its first page, then quits.
  std::vector<int> Choosable(uint16_t filter) {
    // Q leaves from the first page, so at most 17 entries come back.
    fake.TypeOnLine("Q");
    uint16_t page = 0;
    EXPECT_EQ(ChooseQuestion(filter, "H\n\r", &page), -1);
    return Listed(fake.TakeLineOutput());
  }
  // Every question NextQuestion finds from 0 on, ending at its -1.
  std::vector<int> Walked(uint16_t filter) {
    std::vector<int> numbers;
    // One Enter for the pause that may follow the last message. The loop at the end removes it
    // when no pause took it, so it cannot reach the next call.
    fake.TypeOnLine("\r");
    // Each step starts one past the last find, or the same question would come back for ever.
    for (int n = NextQuestion(filter, 0); n >= 0; n = NextQuestion(filter, n + 1)) numbers.push_back(n);
    fake.TakeLineOutput();
    while (fake.KeysLeft()) KitGetKey(true);
    return numbers;
  }
};

TEST_F(ChooserTest, PageBytesInBothSchemes) {
  WriteQuestions(BlankQuestion{.text = "Is it?", .answerCount = 2, .creator = "Jane Doe"}.Bytes() +
                 BlankQuestion{.text = "Gone", .answerCount = 2, .flags = kDeleted, .creator = "Jane Doe"}.Bytes() +
                 BlankQuestion{.text = "Why not", .answerCount = 2, .creator = "Jane Doe"}.Bytes());
  // Hyphens, because neither graphic flag is set at this point.
  const std::string rule(79, '-');
  struct Case {
    uint16_t scheme;
    std::string expected;
  } cases[] = {
      {0, "\n\n\r\f`bright red`" + kVoteHeader + "`red`" + rule + "\n\r" +
              "`bright green`1.`green` Is it?\n\r"
              "`bright green`2.`green` Why not\n\r"
              "\n\r`bright`[Page 1]  Choose a question or [Q]uit:"},
      {1, "\n\n\r\f`bright`" + kVoteHeader + "`white`" + rule + "\n\r" +
              "`bright`1.`bright black` Is it?\n\r"
              "`bright`2.`bright black` Why not\n\r"
              "\n\r`white`[`bright black`Page `bright`1`white`]  `bright black`Choose a question or"
              " `white`[`bright black`Q`white`]`bright black`uit`white`:"},
  };
  for (const Case& c : cases) {
    votingSettings.ColorScheme = c.scheme;
    fake.TypeOnLine("2");
    uint16_t page = 0;
    EXPECT_EQ(ChooseQuestion(kFilterUnvoted, kVoteHeader.c_str(), &page), 2);
    // Compared whole, so a change in the order, spacing or colour of one part shows up here.
    EXPECT_EQ(fake.TakeLineOutput(), c.expected);
  }

  // Either graphic terminal gets the line-drawing rule; AVATAR in its repeat form.
  kitControl.ansiOn = true;
  // Lower case on purpose: letters are folded to upper case before they are compared.
  fake.TypeOnLine("q");
  uint16_t page = 0;
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "", &page), -1);
  EXPECT_NE(fake.TakeLineOutput().find(std::string(79, '\xC4') + "\n\r"), std::string::npos);
  // Switched off so that the rule can only come from the AVATAR flag.
  kitControl.ansiOn = false;
  kitControl.avatarOn = true;
  fake.TypeOnLine("q");
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "", &page), -1);
  // The repeat form is the command byte 0x19, the character and the count: 0x4F is 79.
  EXPECT_NE(fake.TakeLineOutput().find("\x19\xC4\x4F\n\r"), std::string::npos);
}

TEST_F(ChooserTest, PagesOfSeventeen) {
  struct Case {
    const char* what;
    int questions;
    // An entry index, as is pageOut: 17 means page 2.
    uint16_t pageIn;
    const char* keys;
    int picked;
    uint16_t pageOut;
    std::vector<int> lastPageShown;
    const char* lastPageLine;
    // clang-format off
  } cases[] = {
      {"17 fit one page; H is the 17th", 17, 0, "NH", 16, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "[Page 1]  Choose a question or [Q]uit:"},
      {"the 18th opens a page of its own", 18, 0, "N1", 17, 17, {17},
       "[Page 2]  Choose a question or [P]revious page, [Q]uit:"},
      {"back a page", 18, 17, "P9", 8, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       "[Page 1]  Choose a question or [N]ext page, [Q]uit:"},
      {"a middle page offers both ways", 40, 17, "a", 26, 17,
       {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33},
       "[Page 2]  Choose a question or [N]ext page, [P]revious page, [Q]uit:"},
      {"keys past the page's lines do nothing", 18, 0, "IZ0 \r!N2HIp1", 0, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "[Page 1]"},
      {"the position kept is the page shown, not the one passed", 18, 34, "1", 17, 17, {17}, "[Page 2]"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteNumbered(c.questions);
    fake.TypeOnLine(c.keys);
    uint16_t page = c.pageIn;
    EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), c.picked);
    EXPECT_EQ(page, c.pageOut);
    // The queue must be empty, which shows that ignored keys were read and passed over.
    EXPECT_EQ(fake.KeysLeft(), 0u);
    std::string shown = fake.TakeLineOutput();
    // A drawing has one form feed near its start, so the text from the last one on is the page the
    // caller picked from.
    std::string last = shown.substr(shown.rfind('\f'));
    EXPECT_EQ(Listed(last), c.lastPageShown);
    EXPECT_NE(last.find(c.lastPageLine), std::string::npos) << last;
  }
}

TEST_F(ChooserTest, IgnoredKeysDoNotRedrawAndQuitKeepsThePage) {
  WriteNumbered(3);
  // With three entries, P and N have no page to go to, and 4 is one past the last line.
  fake.TypeOnLine("PNIZ0x!4\rq");
  uint16_t page = 0;
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), -1);
  std::string shown = fake.TakeLineOutput();
  EXPECT_EQ(Count(shown, "\f"), 1) << "no key was acted on, so the page is drawn once";
  EXPECT_EQ(shown.substr(shown.size() - 7), "[Q]uit:") << "nothing follows the prompt, no pause";

  WriteNumbered(40);
  // Pages start at 0, 17 and 34, so two steps forward make three drawings.
  fake.TypeOnLine("NNQ");
  page = 0;
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), -1);
  EXPECT_EQ(page, 0) << "the page is written back only with a pick";
  EXPECT_EQ(Count(fake.TakeLineOutput(), "\f"), 3);
}

TEST_F(ChooserTest, ThePageComesDownWhenTheListShrank) {
  // The caller picked the only entry of page 2 and voted on it.
  WriteNumbered(18);
  fake.TypeOnLine("N1");
  uint16_t page = 0;
  ASSERT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), 17);
  ASSERT_EQ(page, 17);
  // Leaves 17 unvoted entries, so the stored position 17 is past the end and drops to 0, where H
  // is the last line.
  Voted(17);
  fake.TakeLineOutput();
  fake.TypeOnLine("H");
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), 16);
  EXPECT_EQ(page, 0);
  EXPECT_NE(fake.TakeLineOutput().find("[Page 1]"), std::string::npos);

  // Three pages down to one: lowered page by page.
  WriteNumbered(5);
  // 34 becomes 17 and then 0, the first position below the count of 5.
  page = 34;
  fake.TypeOnLine("5");
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), 4);
  EXPECT_EQ(page, 0);
}

// The list and the finder run over the same nine records, so each row shows where they agree and
// where they differ.
TEST_F(ChooserTest, Filters) {
  struct Entry {
    uint8_t flags;
    const char* creator;
  } entries[] = {
      {0, "Jane Doe"},                           // Q0: not voted
      {0, "Jane Doe"},                           // Q1: voted
      {kDeleted, "Jane Doe"},                    // Q2: voted, deleted
      {kDeleted, "Jane Doe"},                    // Q3: not voted, deleted
      {0, "Someone Else"},                       // Q4: added an answer only
      {kForcedQuestion, "jane doe"},             // Q5: other case: not own
      {kForcedQuestion | kDeleted, "Jane Doe"},  // Q6: forced, deleted
      {0, "Someone Else"},                       // Q7: voted, someone else's
      {kForcedQuestion, "Someone Else"},         // Q8
  };
  Bytes file;
  for (size_t q = 0; q < std::size(entries); ++q)
    file +=
        BlankQuestion{
            .text = "Q" + std::to_string(q), .answerCount = 2, .flags = entries[q].flags, .creator = entries[q].creator}
            .Bytes();
  WriteQuestions(file);
  // 0x0004 is the bit of the third answer; the vote need not be for the first one.
  Voted(1, 0x0004);
  Voted(2);
  // The mark by itself is no vote, so this question still counts as unvoted.
  Voted(4, kAddedAnswerMark);
  // The mark together with an answer bit does count as a vote.
  Voted(7, kAddedAnswerMark | 0x0001);
  std::strcpy(sessionState.LookupName, "Jane Doe");
  // Creators of Q0 to Q3 and Q6 are "Jane Doe".
  struct Case {
    uint16_t filter;
    std::vector<int> chosen, walked;
  } cases[] = {
      {kFilterVoted, {1, 7}, {1, 7}},
      {kFilterUnvoted, {0, 4, 5, 8}, {0, 4, 5, 8}},
      {kFilterVoted | kFilterUnvoted, {0, 1, 4, 5, 7, 8}, {0, 1, 4, 5, 7, 8}},
      {kFilterOwn, {0, 1}, {0, 1}},
      {kFilterVoted | kFilterOwn, {0, 1, 7}, {0, 1, 7}},
      // The forced bit narrows the walk only; the list ignores it.
      {kFilterUnvoted | kFilterForced, {0, 4, 5, 8}, {5, 8}},
      {kFilterForced, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // With nothing to list the chooser would pause for Enter, which Choosable does not queue.
    if (!c.chosen.empty()) {
      EXPECT_EQ(Choosable(c.filter), c.chosen);
    }
    EXPECT_EQ(Walked(c.filter), c.walked);
  }
}

TEST_F(ChooserTest, EmptyListMessagesInBothSchemes) {
  // Record 0 is deleted, and record 1 is someone else's and already voted on, so the own filter,
  // the unvoted filter and a filter of 0 all find nothing.
  WriteQuestions(
      BlankQuestion{.text = "Mine, deleted", .answerCount = 2, .flags = kDeleted, .creator = "Jane Doe"}.Bytes() +
      BlankQuestion{.text = "Theirs", .answerCount = 2, .creator = "Someone Else"}.Bytes());
  Voted(1);
  struct Case {
    uint16_t filter;
    const char* text;
  } cases[] = {
      {kFilterUnvoted | kFilterOwn, "\n\rYou have not created any questions"},
      {kFilterOwn, "\n\rYou have not created any questions"},
      {kFilterUnvoted, "\n\rYou have voted on all the questions"},
      {0, "\n\rYou have voted on all the questions"},
  };
  for (const Case& c : cases) {
    for (uint16_t scheme : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.filter) + " scheme " + std::to_string(scheme));
      votingSettings.ColorScheme = scheme;
      fake.TypeOnLine("\r");
      // Not 0, to show that an empty list leaves the caller's page as it was.
      uint16_t page = 17;
      EXPECT_EQ(ChooseQuestion(c.filter, "H\n\r", &page), -1);
      // Scheme 0 adds only the full stop; scheme 1 colours the text and the stop apart.
      std::string wrapped =
          scheme ? std::string("`bright black`") + c.text + "`white`.\n\n\r" : std::string(c.text) + ".\n\n\r";
      std::string pause = scheme ? "`bright black`Press `white`[`bright black`ENTER`white`]`bright black` to "
                                   "continue`white`.`bright black`\n\r"
                                 : kPause;
      EXPECT_EQ(fake.TakeLineOutput(), wrapped + pause);
      EXPECT_EQ(page, 17);
    }
  }

  // The rows are tried in order: both voted and unvoted, then voted, then own.
  WriteQuestions(BlankQuestion{.text = "Gone", .answerCount = 2, .flags = kDeleted, .creator = "Jane Doe"}.Bytes());
  struct Order {
    uint16_t filter;
    const char* text;
  } order[] = {
      {kFilterVoted | kFilterUnvoted, "\n\rThere are no questions.\n\n\r"},
      {kFilterVoted | kFilterUnvoted | kFilterOwn, "\n\rThere are no questions.\n\n\r"},
      {kFilterVoted, "\n\rThere are no questions that you have voted on.\n\n\r"},
      {kFilterVoted | kFilterOwn, "\n\rThere are no questions that you have voted on.\n\n\r"},
  };
  votingSettings.ColorScheme = 0;
  for (const Order& o : order) {
    // For the pause after the message; the page with its Q prompt is never drawn here.
    fake.TypeOnLine("\r");
    uint16_t page = 0;
    EXPECT_EQ(ChooseQuestion(o.filter, "H\n\r", &page), -1);
    EXPECT_EQ(fake.TakeLineOutput(), o.text + kPause) << o.filter;
  }
}

TEST_F(ChooserTest, NoQuestionFile) {
  const std::string told = "\n\rNo questions have been created so far.\n\n\r" + kPause;
  // One Enter for each of the two calls below.
  fake.TypeOnLine("\r\r");
  uint16_t page = 0;
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), -1);
  EXPECT_EQ(fake.TakeLineOutput(), told);
  EXPECT_EQ(NextQuestion(kFilterUnvoted, 0), -1);
  EXPECT_EQ(fake.TakeLineOutput(), told);
  EXPECT_FALSE(fake.IsRegularFile(kQuestionFile)) << "looking creates no file";

  // Held by another node past the whole wait: told the same.
  WriteNumbered(1);
  // The chooser gets no file when the wait runs out, just as for a missing one, so it cannot tell
  // the two apart.
  fake.SetBusy(kQuestionFile, true);
  int64_t start = fake.NowMs();
  fake.TypeOnLine("\r");
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), -1);
  // Measured on the fake platform's clock: the open gives up only after at least 20 seconds.
  EXPECT_GE(fake.NowMs() - start, 20000);
  EXPECT_EQ(fake.TakeLineOutput(), told);

  // Under -FQ the finder keeps quiet and does not wait for Enter.
  sessionState.ForcedMode = 4;
  fake.SetBusy(kQuestionFile, false);
  // Gone once more, so the finder takes its no-file path.
  fake.Remove(kQuestionFile).IgnoreError();
  EXPECT_EQ(NextQuestion(kFilterUnvoted, 0), -1);
  EXPECT_EQ(fake.TakeLineOutput(), "");
  EXPECT_EQ(fake.KeysLeft(), 0u);
}

TEST_F(ChooserTest, EndOfTheWalk) {
  WriteNumbered(2);
  Voted(0);
  Voted(1);
  const std::string noMore = "\n\r\nThere are no more questions.\n\n\r";
  const std::string noMoreVoted = "\n\n\rThere are no more questions that you have voted on.\n\n\r";
  const std::string allVoted = "\n\rYou have voted on all the questions.\n\n\r";
  // Mode 4 silences the endings except the voted-only one, and drops the pause for that one as
  // well. The modes from 100 up end without a pause, and mode 2 behaves like mode 0.
  struct Case {
    uint16_t filter;
    int16_t forcedMode;
    std::string told;
    bool paused;
  } cases[] = {
      {kFilterVoted | kFilterUnvoted, 0, noMore, true},
      {kFilterVoted | kFilterUnvoted, 4, "", false},
      {kFilterVoted | kFilterUnvoted, 101, noMore, false},
      {kFilterVoted, 0, noMoreVoted, true},
      {kFilterVoted | kFilterOwn, 4, noMoreVoted, false},
      {kFilterUnvoted, 0, allVoted, true},
      {kFilterUnvoted, 2, allVoted, true},
      {kFilterUnvoted, 4, "", false},
      {kFilterUnvoted | kFilterForced, 100, "", false},
      {kFilterUnvoted | kFilterForced, 104, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.filter) + " mode " + std::to_string(c.forcedMode));
    sessionState.ForcedMode = c.forcedMode;
    fake.TypeOnLine("\r");
    // Starts past both records, so nothing can match and only the filter and the mode decide the
    // ending.
    EXPECT_EQ(NextQuestion(c.filter, 2), -1);
    EXPECT_EQ(fake.TakeLineOutput(), c.told + (c.paused ? kPause : ""));
    // An Enter still in the queue proves that no pause read it.
    EXPECT_EQ(fake.KeysLeft(), c.paused ? 0u : 1u);
    while (fake.KeysLeft()) KitGetKey(true);
  }

  sessionState.ForcedMode = 0;
  votingSettings.ColorScheme = 1;
  fake.TypeOnLine("\r");
  // From 0 this time: both questions are read and turned down as voted on, with the same ending.
  EXPECT_EQ(NextQuestion(kFilterUnvoted, 0), -1);
  EXPECT_EQ(
      fake.TakeLineOutput(),
      "`bright black`\n\rYou have voted on all the questions`white`.\n\n\r"
      "`bright black`Press `white`[`bright black`ENTER`white`]`bright black` to continue`white`.`bright black`\n\r");
}

// From 2 the finder passes over the voted record and finds 3, and -3 reads from record 0. Starts 5
// and 399 are inside the limit but past the end of the file, while 400 and 70000 never cause a
// read.
TEST_F(ChooserTest, NextQuestionStartsWhereItIsTold) {
  WriteNumbered(5);
  Voted(2);
  struct Case {
    int start, found;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {4, 4}, {-3, 0}, {5, -1}, {399, -1}, {400, -1}, {70000, -1}};
  for (const Case& c : cases) {
    fake.TypeOnLine("\r");
    EXPECT_EQ(NextQuestion(kFilterUnvoted, c.start), c.found) << c.start;
    fake.TakeLineOutput();
    while (fake.KeysLeft()) KitGetKey(true);
  }
}

TEST_F(ChooserTest, RecordsPastTheFourHundredthAreIgnored) {
  WriteNumbered(403);
  fake.TypeOnLine("\r");
  // Leaves 399 as the only unvoted record within the limit. Records 400 to 402 are unvoted too,
  // but must not be found.
  for (int q = 0; q < 399; ++q) Voted(q);
  EXPECT_EQ(NextQuestion(kFilterUnvoted, 0), 399);
  EXPECT_EQ(NextQuestion(kFilterUnvoted, 400), -1);
  fake.TakeLineOutput();

  // Takes the votes back, so that all 400 records pass the filter again.
  for (int q = 0; q < 399; ++q) Voted(q, 0);
  // 400 entries make 24 pages, the last with 9: the 401st never shows.
  uint16_t page = 17 * 23;
  // N does nothing here, as 391 + 17 lies past the 400 entries.
  fake.TypeOnLine("NQ");
  EXPECT_EQ(ChooseQuestion(kFilterUnvoted, "H\n\r", &page), -1);
  std::string shown = fake.TakeLineOutput();
  EXPECT_EQ(Listed(shown), (std::vector<int>{391, 392, 393, 394, 395, 396, 397, 398, 399}));
  EXPECT_NE(shown.find("[Page 24]  Choose a question or [P]revious page, [Q]uit:"), std::string::npos);
}

TEST_F(ChooserTest, ATornLastRecordEndsTheScan) {
  Bytes file = BlankQuestion{.text = "Q0", .answerCount = 2, .creator = "Jane Doe"}.Bytes() +
               BlankQuestion{.text = "Q1", .answerCount = 2, .creator = "Jane Doe"}.Bytes();
  // The third record is cut after 300 bytes, so the read holds two whole records and the rest is
  // dropped.
  WriteQuestions(file + BlankQuestion{.text = "Q2", .answerCount = 2, .creator = "Jane Doe"}.Bytes().substr(0, 300));
  EXPECT_EQ(Choosable(kFilterUnvoted), (std::vector<int>{0, 1}));
  EXPECT_EQ(Walked(kFilterUnvoted), (std::vector<int>{0, 1}));
}

}  // namespace
