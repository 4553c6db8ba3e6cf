// Voting in-process: the caller types, and the question file, the user file and
// the screen are checked against records built from the published offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/text_count.h"
#include "testing/vote_fixture.h"
#include "voting/voting.h"

namespace votetest {
namespace {

using testtext::Count;

constexpr char kInvalid[] = "That is not a valid response.\n\r\n";
constexpr char kNothingTicked[] = "You need to have at least one answer checked!\n\r\n";
constexpr char kFull[] = "Sorry, this question already has the maximum number of answers.\n\r";

Question Colours() { return Question{}; }
Question Pets() {
  Question q;
  q.text = "Cats or dogs?";
  q.lines = {"Cats", "Dogs"};
  q.answerCount = 2;
  q.votes = {1, 1};
  q.voters = 2;
  return q;
}

using VoteTest = VotingTest;

TEST_F(VoteTest, WalkRecordsTheVoteOnTheFileAsItStandsThen) {
  Files({Colours(), Pets()});
  // Another node records votes while this caller is still choosing.
  WhenShown("Enter answer number", [&] {
    Question other = Colours();
    other.votes = {14, 2, 1};
    other.voters = 17;
    Write(kQuestionFile, other.Bytes() + Pets().Bytes());
  });
  // 2 on the first question, the results, S on the second, the end of the walk.
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "2\r\rS\r\r"));

  Question expected = Colours();
  expected.votes = {14, 3, 1};
  expected.voters = 18;
  EXPECT_EQ(QuestionBytes(0), expected.Bytes());
  EXPECT_EQ(QuestionBytes(1), Pets().Bytes()) << "a skipped question is not touched";
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, 0x0002}}));
  EXPECT_EQ(Read(kUserFile).substr(0, 836), UserBytes("Other Caller", {{0, 1}}));
  EXPECT_EQ(sessionState.VotesThisSession, 1);

  const std::string& out = fake.LineOutput();
  EXPECT_NE(out.find("Best colour?\n\r\n\r 1. Red\n\r 2. Green\n\r 3. Blue\n\r"
                     "\n\rEnter answer number, [S]kip, [Q]uit: 2\n\r\n\r"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("PEOPLE WHO VOTED: 18"), std::string::npos) << "results of the fresh copy";
  EXPECT_NE(out.find("Cats or dogs?"), std::string::npos);
  EXPECT_NE(out.find("You have voted on all the questions"), std::string::npos);
}

TEST_F(VoteTest, PromptAndLeavingFollowTheForcedMode) {
  struct Case {
    const char* name;
    int16_t forcedMode;
    int all;
    uint8_t flags;
    uint16_t set;
    const char* keys;
    const char* prompt;
    int votedAnswer;  // -1: the question is left unvoted
    int invalids;
  };
  const Case cases[] = {
      {"walk", 0, 1, kOneLine | kAdd, 0, "Q\r", "Enter answer number, [A]dd your own response, [S]kip, [Q]uit: ", -1,
       0},
      {"pick list offers no skip", 0, 0, kOneLine, 0, "1Q\r", "Enter answer number, [Q]uit: ", -1, 0},
      {"S in the pick list goes back to it", 0, 0, kOneLine, 0, "1S\rQ", "Enter answer number, [Q]uit: ", -1, 0},
      {"-F", 1, 1, kOneLine, 0, "S\r\r", "Enter answer number, [S]kip, [Q]uit: ", -1, 0},
      {"-FNQ", 2, 1, kOneLine | kAdd, kMark, "Q\r\rS\r\r1\r\r\r", "Enter answer number: ", 0, 2},
      {"-FQ, mark and adds per user", 4, 1, kOneLine | kAdd | kAdds, kMark, "q\r\rs\r\r3\r\r",
       "Enter answer number, [A]dd your own response: ", 2, 2},
      {"forced pass", 103, 1, kOneLine | kForced, 0, "Q\r\r2\r\r", "Enter answer number: ", 1, 1},
      {"-FA may leave", 3, 1, kOneLine, 0, "Q\r", "Enter answer number, [S]kip, [Q]uit: ", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q = Colours();
    q.flags = c.flags;
    Files({q}, {{0, c.set}});
    sessionState.ForcedMode = c.forcedMode;
    ASSERT_TRUE(Run([&] { VoteOnQuestions(c.all); }, c.keys));
    std::string out = fake.TakeLineOutput();
    EXPECT_NE(out.find(std::string("\n\r") + c.prompt), std::string::npos) << out;
    EXPECT_EQ(Count(out, kInvalid), c.invalids) << out;
    if (c.votedAnswer < 0) {
      EXPECT_EQ(QuestionBytes(0), q.Bytes());
      EXPECT_EQ(sessionState.User.Answers[0], c.set);
      EXPECT_EQ(sessionState.VotesThisSession, 0);
    } else {
      q.votes[size_t(c.votedAnswer)]++;
      q.voters++;
      EXPECT_EQ(QuestionBytes(0), q.Bytes());
      EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, uint16_t(c.set | 1u << c.votedAnswer)}}));
    }
  }
}

TEST_F(VoteTest, ForcedPassVisitsForcedQuestionsOnly) {
  Question forced = Pets();
  forced.flags |= kForced;
  Files({Colours(), forced});
  sessionState.ForcedMode = 100;
  // No end message and no pause after the last forced question.
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "1\r\r"));
  EXPECT_EQ(QuestionBytes(0), Colours().Bytes());
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{1, 0x0001}}));
}

TEST_F(VoteTest, MultipleAnswersToggleUntilDone) {
  Question q = Colours();
  q.flags = kOneLine | kMulti;
  Files({q});
  // D with nothing ticked; tick 1 and 3, untick 1; D.
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "D\r\r1\r3\r1\rd\r\r\r"));
  q.votes = {4, 2, 2};
  q.voters = 8;
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, 0x0004}}));
  std::string out = fake.LineOutput();
  EXPECT_EQ(Count(out, kNothingTicked), 1);
  EXPECT_NE(out.find("This question allows multiple answers, select all you want and press [D]one"), std::string::npos);
  EXPECT_NE(out.find(" 1. Red [Voted On]\n\r 2. Green\n\r 3. Blue [Voted On]\n\r"), std::string::npos)
      << "the ticks show before Done";
  EXPECT_EQ(sessionState.VotesThisSession, 1);
}

TEST_F(VoteTest, LeavingAMultipleAnswerQuestionDropsItsTicks) {
  struct Case {
    const char* name;
    uint16_t set;
    const char* keys;
    int nothingTicked;
  };
  const Case cases[] = {
      {"quit", 0, "1\r2\rQ\r", 0},
      {"skip", 0, "3\rS\r\r", 0},
      {"only the mark counts as nothing ticked", kMark, "D\r\r2\r2\rQ\r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q = Colours();
    q.flags = kOneLine | kMulti;
    Files({q}, {{0, c.set}});
    std::string userFile = Read(kUserFile);
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, c.keys));
    EXPECT_EQ(QuestionBytes(0), q.Bytes());
    EXPECT_EQ(sessionState.User.Answers[0], c.set);
    EXPECT_EQ(Read(kUserFile), userFile);
    EXPECT_EQ(Count(fake.TakeLineOutput(), kNothingTicked), c.nothingTicked);
  }
}

TEST_F(VoteTest, AddedAnswerIsStoredAndChosen) {
  struct Case {
    const char* name;
    uint8_t flags;
    const char* keys;
    std::vector<std::string> lines;  // the lines expected afterwards
  };
  const Case cases[] = {
      {"one line, single answer", kOneLine | kAdd, "A\rPurple\r\r\r", {"Red", "Green", "Blue", "Purple"}},
      {"one line, multiple answers: ticked, then Done",
       kOneLine | kAdd | kMulti,
       "a\rPurple\rD\r\r\r",
       {"Red", "Green", "Blue", "Purple"}},
      {"two lines",
       kAdd,
       "A\rDeep purple\rwith a hint of blue\r\r\r",
       {"Red", "", "Green", "", "Blue", "", "Deep purple", "with a hint of blue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q = Colours();
    q.flags = c.flags;
    if (!(c.flags & kOneLine)) q.lines = {"Red", "", "Green", "", "Blue", ""};
    // Stale bytes behind the last answer must not survive as part of the new one.
    q.votes = {4, 2, 1, 9};
    std::string stale(31, 'x');
    while (q.lines.size() < 8) q.lines.push_back("");
    q.lines[(c.flags & kOneLine) ? 3 : 6] = stale.substr(0, 30);
    Files({q});
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, c.keys));
    Question expected = q;
    expected.lines = c.lines;
    expected.answerCount = 4;
    expected.votes = {4, 2, 1, 1};
    expected.voters = 8;
    EXPECT_EQ(QuestionBytes(0), expected.Bytes());
    EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, kMark | 0x0008}}));
    EXPECT_NE(fake.TakeLineOutput().find("Please enter your new answer:\n\r[------------------------------]\n\r "),
              std::string::npos);
  }
}

constexpr char kSame[] = "That answer is already there.\n\r";

// An answer the question has already is refused: told apart without case, blanks
// at either end or how many blanks stand together, and a two-line answer as one
// text wherever its lines break.
TEST_F(VoteTest, NoSameAnswerRefusesAnAnswerTheQuestionHas) {
  struct Case {
    const char* name;
    bool oneLine;
    std::string typed;  // the answer's keys, Enter included
    bool refused;
  };
  // clang-format off
  const Case cases[] = {
      {"the same", true, "Red\r", true},
      {"another case", true, "rED\r", true},
      {"blanks at either end", true, "  Red   \r", true},
      {"a run of blanks as one", true, "light green\r", true},
      {"the stored run counts as one too", true, "LIGHT      GREEN\r", true},
      {"accented letters without case", true, "\x81" "BER BLUE\r", true},
      {"a no-break space is a blank", true, "Red\xFF\r", true},
      {"more letters", true, "Reds\r", false},
      {"a blank inside", true, "Re d\r", false},
      {"a dash for the blank", true, "Light-green\r", false},
      {"accents are letters", true, "Uber blue\r", false},
      {"two lines: broken elsewhere", false, "The quick brown fox\rjumps over\r", true},
      {"two lines: on one line", false, "The quick brown fox jumps over\r\r", true},
      {"two lines: a one-line answer", false, "red\r\r", true},
      {"two lines: a second line makes another", false, "Red\rwine\r", false},
      {"two lines: the first line alone", false, "The quick brown fox jumps\r\r", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Question q = Colours();
    if (c.oneLine) {
      q.lines = {"Red", "Light  green",
                 "\x9A"
                 "ber blue"};
      q.flags = kOneLine | kAdd;
    } else {
      q.lines = {"The quick brown fox jumps ", "over", "Red", ""};
      q.answerCount = 2;
      q.votes = {4, 2};
      q.flags = kAdd;
    }
    Files({q});
    // Refused: an empty line then cancels, A is an invalid response, and Q leaves.
    // Added: it is chosen, and the results and the walk's end wait for Enter.
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\r" + c.typed + (c.refused ? "\r\rQ\r" : "\r\r")));
    const std::string out = fake.TakeLineOutput();
    EXPECT_EQ(Count(out, kSame), c.refused ? 1 : 0);
    EXPECT_EQ(Count(out, "Please enter your new answer:"), c.refused ? 2 : 1) << "another is asked for";
    if (c.refused) {
      EXPECT_EQ(QuestionBytes(0), q.Bytes());
      EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {}));
    } else {
      EXPECT_EQ(int(QuestionBytes(0)[536]), q.answerCount + 1);
    }
  }
}

// The next answer typed after a refused one is taken; an answer another node
// added while the caller typed counts as the question's; and without NoSameAnswer
// (the sysop's case) the same text goes in twice. The refusal in both schemes.
TEST_F(VoteTest, NoSameAnswerAsksAgainAndKnowsTheFileAsItIs) {
  for (uint16_t scheme : {0, 1}) {
    SCOPED_TRACE(scheme);
    NewCase();
    votingSettings.ColorScheme = scheme;
    Question q = Colours();
    q.flags = kOneLine | kAdd;
    Files({q});
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\rblue\rPurple\r\r\r"));
    Question expected = q;
    expected.lines = {"Red", "Green", "Blue", "Purple"};
    expected.answerCount = 4;
    expected.votes = {4, 2, 1, 1};
    expected.voters = 8;
    EXPECT_EQ(QuestionBytes(0), expected.Bytes());
    EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, kMark | 0x0008}}));
    const std::string out = fake.TakeLineOutput();
    // In DEF the refusal comes in the colour the typing left (green).
    const std::string told = scheme == 0 ? kSame : Rendered({"`bright black`That answer is already there`white`.\n\r"});
    EXPECT_EQ(Count(out, told), 1) << testing::PrintToString(out);
  }

  NewCase();
  Question q = Colours();
  q.flags = kOneLine | kAdd;
  Files({q});
  Question theirs = q;
  theirs.lines.push_back("Purple");
  theirs.answerCount = 4;
  theirs.votes.push_back(0);
  WhenShown("Please enter your new answer", [&] { Write(kQuestionFile, theirs.Bytes()); });
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\rpurple \r\r\rQ\r"));
  EXPECT_EQ(QuestionBytes(0), theirs.Bytes());
  EXPECT_EQ(Count(fake.TakeLineOutput(), kSame), 1);

  NewCase();
  votingSettings.NoSameAnswer = 0;
  Files({q});
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\rRed\r\r\r"));
  EXPECT_EQ(int(QuestionBytes(0)[536]), 4);
  EXPECT_EQ(QuestionBytes(0).substr(71 + 3 * 31, 4), std::string("Red\0", 4));
  EXPECT_EQ(Count(fake.TakeLineOutput(), kSame), 0);
}

TEST_F(VoteTest, AnEmptyAddedAnswerAddsNothing) {
  Question q = Colours();
  q.flags = kOneLine | kAdd;
  Files({q});
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\r\r\rQ\r"));
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(sessionState.User.Answers[0], 0);
  EXPECT_EQ(Count(fake.LineOutput(), kInvalid), 1) << "A then counts as a response like any other";
}

TEST_F(VoteTest, NoAddOfferOnAFullQuestion) {
  Question q = Colours();
  q.flags = kAdd;  // two-line layout: 7 answers at most
  q.lines = {"1", "", "2", "", "3", "", "4", "", "5", "", "6", "", "7", ""};
  q.answerCount = 7;
  Files({q});
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\r\rQ\r"));
  EXPECT_EQ(fake.LineOutput().find("[A]dd"), std::string::npos);
  EXPECT_EQ(Count(fake.LineOutput(), kInvalid), 1);
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
}

TEST_F(VoteTest, QuestionFilledMeanwhileEndsTheDialogue) {
  Question q = Colours();
  q.flags = kOneLine | kAdd;
  Files({q, Pets()}, {{0, 0}});
  Question filled = q;
  filled.answerCount = 15;
  filled.lines.resize(15, "theirs");
  WhenShown("Please enter your new answer", [&] { Write(kQuestionFile, filled.Bytes() + Pets().Bytes()); });
  std::string userFile = Read(kUserFile);
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "A\rPurple\r\r")) << "the walk does not go on to the next question";
  EXPECT_EQ(QuestionBytes(0), filled.Bytes());
  EXPECT_EQ(sessionState.User.Answers[0], 0);
  EXPECT_EQ(Read(kUserFile), userFile);
  EXPECT_NE(fake.LineOutput().find(kFull), std::string::npos);
  EXPECT_EQ(fake.LineOutput().find("Cats or dogs?"), std::string::npos);
}

TEST_F(VoteTest, QuestionWithoutAnswersIsRecordedAtOnce) {
  for (int storedCount : {0, -3}) {
    SCOPED_TRACE(storedCount);
    NewCase();
    Question q = Colours();
    q.answerCount = storedCount;
    Files({q}, {{0, kMark}});
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "\r\r"));
    q.voters++;
    EXPECT_EQ(QuestionBytes(0), q.Bytes());
    EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, kMark}})) << "the question stays new";
    EXPECT_EQ(fake.TakeLineOutput().find("Enter answer number"), std::string::npos);
    EXPECT_EQ(sessionState.VotesThisSession, 1);
  }
}

TEST_F(VoteTest, ResponsesAreTwoCharactersReadAsANumber) {
  struct Case {
    const char* keys;
    int answer;  // -1: invalid
  };
  const Case cases[] = {
      {"12\r", 11},
      {"123\r", 11},
      {" 3\r", 2},
      {"+3\r", 2},
      {"\x01\x02"
       "3\r",
       2},
      {"3x\r", 2},
      {"0\r", -1},
      {"-1\r", -1},
      {"13\r", -1},
      {"x\r", -1},
      {"\r", -1},
      {"D\r", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    NewCase();
    Question q = Colours();
    q.lines.clear();
    q.votes.clear();
    for (int i = 0; i < 12; ++i) {
      q.lines.push_back("Answer " + std::to_string(i + 1));
      q.votes.push_back(uint16_t(i));
    }
    q.answerCount = 12;
    Files({q});
    std::string keys = c.keys + std::string(c.answer < 0 ? "\rQ\r" : "\r\r");
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, keys));
    if (c.answer >= 0) {
      q.votes[size_t(c.answer)]++;
      q.voters++;
    }
    EXPECT_EQ(QuestionBytes(0), q.Bytes());
    EXPECT_EQ(Count(fake.TakeLineOutput(), kInvalid), c.answer < 0 ? 1 : 0);
  }
}

TEST_F(VoteTest, DamagedQuestionFileIsReadAsFarAsItGoes) {
  // An answer count far outside the layout's limit, and a partial record behind.
  Question q = Colours();
  q.answerCount = 100;
  q.lines.resize(15, "More");
  q.votes.resize(15, 0);
  std::string tail(300, '\x7f');
  Write(kQuestionFile, q.Bytes() + tail);
  Write(kUserFile, UserBytes("Jane Doe", {}));
  std::strcpy(sessionState.LookupName, "Jane Doe");
  ASSERT_TRUE(LoadUserRecord());
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "15\r\r\r"));
  q.votes[14]++;
  q.voters++;
  EXPECT_EQ(Read(kQuestionFile), q.Bytes() + tail) << "the stored count and the tail are kept";
  EXPECT_NE(fake.LineOutput().find("15. More"), std::string::npos);
  EXPECT_EQ(fake.LineOutput().find("16."), std::string::npos);
}

TEST_F(VoteTest, VoteThatDidNotReachTheFileIsNotKept) {
  Files({Colours()});
  std::string userFile = Read(kUserFile);
  fake.FailNth(1, kit::IoKind::kWrite);
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "2\r\r"));
  EXPECT_TRUE(fake.FaultHit());
  EXPECT_NE(fake.LineOutput().find("Unable to write question to file."), std::string::npos);
  EXPECT_EQ(sessionState.User.Answers[0], 0) << "an exit save must not claim the vote";
  EXPECT_EQ(Read(kUserFile), userFile);
  EXPECT_EQ(sessionState.VotesThisSession, 0);
}

TEST_F(VoteTest, CountsAtTheTopStayThere) {
  Question q = Colours();
  q.votes = {65535, 2, 1};
  q.voters = 65535;
  Files({q});
  ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "1\r\r\r"));
  EXPECT_EQ(QuestionBytes(0), q.Bytes());
  EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, 0x0001}}));
  EXPECT_EQ(sessionState.VotesThisSession, 1);
}

// The caller's set is read from the user file when the vote is counted, not taken
// from the copy loaded on arrival: a vote this caller cast meanwhile on another
// node is shown, not cast again; without the user file nothing is counted; answers
// erased meanwhile take no vote, and the question is shown again as it now stands.
TEST_F(VoteTest, TheVoteIsDecidedFromTheUserFile) {
  Question other = Colours();
  other.votes = {4, 2, 2};
  other.voters = 8;
  Question fewer = Colours();
  fewer.lines = {"Red", "Green"};
  fewer.answerCount = 2;
  fewer.votes = {4, 2};
  struct Case {
    const char* name;
    const char* keys;
    std::function<void(kit::FakePlatform&)> meanwhile;
    const Question& after;
    uint16_t set;
    const char* shown;
  };
  const Case cases[] = {
      {"voted on another node", "2\r\r\r",
       [&](kit::FakePlatform& f) {
         f.PutFile(kQuestionFile, other.Bytes());
         f.PutFile(kUserFile, UserBytes("Other Caller", {{0, 1}}) + UserBytes("Jane Doe", {{0, 0x0004}}));
       },
       other, 0x0004, "PEOPLE WHO VOTED: 8"},
      {"the user file is held", "2\r\r", [](kit::FakePlatform& f) { f.SetBusy(kUserFile, true); }, Colours(), 0,
       "Unable to access the user file.\n\rPress [ENTER]"},
      {"the answer was erased", "3\rQ\r", [&](kit::FakePlatform& f) { f.PutFile(kQuestionFile, fewer.Bytes()); }, fewer,
       0, " 2. Green\n\r\n\rEnter answer number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    Files({Colours()});
    WhenShown("Enter answer number", [this, &c] { c.meanwhile(fake); });
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, c.keys));
    fake.SetBusy(kUserFile, false);
    EXPECT_EQ(QuestionBytes(0), c.after.Bytes());
    EXPECT_EQ(SavedUser(), UserBytes("Jane Doe", {{0, c.set}}));
    EXPECT_EQ(sessionState.User.Answers[0], c.set);
    EXPECT_EQ(sessionState.VotesThisSession, 0);
    std::string out = fake.TakeLineOutput();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

TEST_F(VoteTest, CarrierLostWhileTickingKeepsOnlyRecordedVotes) {
  Question multi = Pets();
  multi.flags |= kMulti;
  Files({Colours(), multi});
  fake.DropCarrierAfterScript();
  int code = -1;
  fake.TypeOnLine("2\r\r1\r");
  try {
    VoteOnQuestions(1);
  } catch (const kit::ExitCalled& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(sessionState.User.Answers[0], 0x0002);
  EXPECT_EQ(sessionState.User.Answers[1], 0) << "what the exit saves holds no pending tick";
  EXPECT_EQ(QuestionBytes(1), multi.Bytes());
}

// Every text of the screen and the prompt, byte for byte with ANSI on, in both schemes.
TEST_F(VoteTest, ScreenInBothSchemes) {
  struct Case {
    uint16_t scheme;
    std::vector<std::string> screen;  // up to the prompt's end
    std::string votedOn, secondLineColour;
  };
  const Case cases[] = {
      {0,
       {"\f", "`bright red`Two lines?\n\r", "`red`(Sam Sysop)\n\r", "`bright green` 1. `green`First", "\n\r",
        "`green`    second half\n\r", "`bright green` 2. `green`Other", "\n\r",
        "`bright`\n\rThis question allows multiple answers, select all you want and press [D]one",
        "`bright`\n\rEnter answer number", ", [A]dd your own response", ", [S]kip", ", [Q]uit", ": `green`"},
       "`bright red` [Voted On]\n\r",
       "`green`"},
      {1,
       {"\f", "`bright`Two lines?\n\r", "`red`(Sam Sysop)\n\r", "`bright` 1. `bright black`First", "\n\r",
        "`bright black`    second half\n\r", "`bright` 2. `bright black`Other", "\n\r",
        "`bright black`\n\rThis question allows multiple answers`white`,`bright black` select all you want and "
        "press `white`[`bright black`D`white`]`bright black`one",
        "`bright black`\n\rEnter answer number", "`white`, [`bright black`A`white`]`bright black`dd your own response",
        "`white`, [`bright black`S`white`]`bright black`kip", "`white`, [`bright black`Q`white`]`bright black`uit",
        "`white`: `bright`"},
       "`bright` [Voted On]\n\r",
       "`bright black`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    NewCase();
    votingSettings.ColorScheme = c.scheme;
    kitControl.ansiOn = true;
    kitControl.securityLevel = votingSettings.SysopSecurity;
    Question q;
    q.text = "Two lines?";
    q.lines = {"First", "second half", "Other", ""};
    q.answerCount = 2;
    q.votes = {0, 0};
    q.voters = 0;
    q.flags = kMulti | kAdd;
    Files({q});
    ASSERT_TRUE(Run([] { VoteOnQuestions(1); }, "1\rQ\r"));
    std::string actual = fake.TakeLineOutput();

    std::vector<std::string> pieces = c.screen;
    pieces.insert(pieces.end(), {"1", "\n\r", "\n\r"});
    std::vector<std::string> again = c.screen;
    again[4] = c.votedOn;  // answer 1 now ticked
    pieces.insert(pieces.end(), again.begin(), again.end());
    pieces.insert(pieces.end(), {"Q", "\n\r", "\n\r"});
    EXPECT_EQ(actual, Rendered(pieces));
  }
}

}  // namespace
}  // namespace votetest
