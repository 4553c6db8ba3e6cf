// The answer-entry reader on its own: which response gives which action under
// which rules, what it tells the caller, and what an add does to the set and file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "records/records.h"
#include "store/record_access.h"
#include "testing/door_test.h"
#include "testing/record_bytes.h"
#include "voting/question_screen.h"

namespace {

using voting::EntryAction;
using voting::EntryRules;

constexpr char kInvalid[] = "That is not a valid response.\n\r\n";
constexpr char kNothingTicked[] = "You need to have at least one answer checked!\n\r\n";
constexpr char kMaximum[] = "Sorry, this question already has the maximum number of answers.\n\r";
constexpr char kAddRequest[] = "Please enter your new answer:";
constexpr SchemeText kRuler{"[ruler]\n\r", "[ruler]\n\r"};

constexpr EntryRules kVoting{.quit = true, .skip = true, .unanswer = false, .addRuler = kRuler};
constexpr EntryRules kForcedVoting{.quit = false, .skip = false, .unanswer = false, .addRuler = kRuler};
constexpr EntryRules kChanging{.quit = true, .skip = false, .unanswer = true, .addRuler = kRuler};

class QuestionScreenTest : public DoorTest {
 protected:
  // Reads one entry for question 0 from the typed keys, the local copy decoded
  // from `shown`; the question file holds `stored`, the user file the caller's
  // record alone.
  voting::Entry Read(const testrec::Question& shown, const testrec::Question& stored, AnswerSet* working,
                     bool addOffered, const EntryRules& rules, const std::string& keys) {
    fake.PutFile(kQuestionFile, stored.Bytes());
    fake.PutFile(kUserFile, testrec::UserBytes("Jane Doe"));
    std::string bytes = shown.Bytes();
    DecodeQuestion(reinterpret_cast<const uint8_t*>(bytes.data()), &question);
    fake.TypeOnLine(keys);
    voting::Entry entry{EntryAction::kShowAgain};
    try {
      entry = voting::ReadAnswerEntry(0, &question, working, addOffered, rules);
    } catch (const kit::ScriptEnded&) {
      ADD_FAILURE() << "waited for more keys than typed";
    }
    EXPECT_EQ(fake.KeysLeft(), 0u);
    return entry;
  }

  QuestionRecord question;
};

TEST_F(QuestionScreenTest, ResponsesUnderEachDialoguesRules) {
  struct Case {
    const char* name;
    const EntryRules& rules;
    uint8_t flags;
    AnswerSet working;
    bool addOffered;
    const char* keys;  // the response, then Enter for any pause
    EntryAction action;
    int answer;
    const char* told;  // the message before the pause, or nullptr
  };
  const uint8_t single = testrec::kOneLine, multi = testrec::kOneLine | testrec::kMulti;
  // clang-format off
  const Case cases[] = {
      {"Q leaves",                    kVoting,       single, 0,      false, "Q\r",   EntryAction::kQuit,      -1, nullptr},
      {"letters in either case",      kVoting,       single, 0,      false, "q\r",   EntryAction::kQuit,      -1, nullptr},
      {"S skips when voting",         kVoting,       single, 0,      false, "s\r",   EntryAction::kSkip,      -1, nullptr},
      {"no Q in the forced vote",     kForcedVoting, single, 0,      false, "Q\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"no S in the forced vote",     kForcedVoting, single, 0,      false, "S\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"no S when changing",          kChanging,     single, 1,      false, "S\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"M withdraws when changing",   kChanging,     single, 1,      false, "m\r",   EntryAction::kUnanswer,  -1, nullptr},
      {"no M when voting",            kVoting,       single, 0,      false, "M\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"D with an answer ticked",     kVoting,       multi,  0x0004, false, "d\r",   EntryAction::kDone,      -1, nullptr},
      {"D with only the added mark",  kChanging,     multi,  kAddedAnswerMark, false, "D\r\r", EntryAction::kShowAgain, -1, kNothingTicked},
      {"D on a single-answer question", kVoting,     single, 0x0001, false, "D\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"a number",                    kVoting,       single, 0,      false, "2\r",   EntryAction::kChoose,     1, nullptr},
      {"the last answer",             kChanging,     multi,  0x0001, false, "3\r",   EntryAction::kChoose,     2, nullptr},
      {"a leading blank", kVoting,      single, 0,      false, " 1\r",  EntryAction::kChoose,     0, nullptr},
      {"a digit then a letter",       kVoting,       single, 0,      false, "1x\r",  EntryAction::kChoose,     0, nullptr},
      {"past the last answer",        kVoting,       single, 0,      false, "4\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"zero",                        kVoting,       single, 0,      false, "0\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"negative",                    kVoting,       single, 0,      false, "-1\r\r", EntryAction::kShowAgain, -1, kInvalid},
      {"empty",                       kVoting,       single, 0,      false, "\r\r",  EntryAction::kShowAgain, -1, kInvalid},
      {"A without the add offer",     kVoting,       single, 0,      false, "A\r\r", EntryAction::kShowAgain, -1, kInvalid},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    testrec::Question q;
    q.flags = c.flags;
    AnswerSet working = c.working;
    voting::Entry entry = Read(q, q, &working, c.addOffered, c.rules, c.keys);
    EXPECT_EQ(entry.action, c.action);
    EXPECT_EQ(entry.answer, c.answer);
    EXPECT_EQ(working, c.working);
    std::string out = fake.TakeLineOutput();
    EXPECT_EQ(out.find(kAddRequest), std::string::npos);
    if (c.told) {
      EXPECT_NE(out.find(c.told), std::string::npos) << out;
      EXPECT_NE(out.find("Press [ENTER] to continue."), std::string::npos) << out;
    } else {
      // The echo with the input's own line end, then the reader's "\n\r".
      std::string response(c.keys, std::strcspn(c.keys, "\r"));
      EXPECT_EQ(out, response + "\n\r\n\r");
    }
    EXPECT_EQ(fake.GetFile(kQuestionFile), q.Bytes());
  }
}

TEST_F(QuestionScreenTest, AnAddedAnswerIsChosenAndMarked) {
  testrec::Question q;
  q.flags = testrec::kOneLine | testrec::kAdd;
  AnswerSet working = 0x0001;
  voting::Entry entry = Read(q, q, &working, true, kChanging, "a\rPurple\r");
  EXPECT_EQ(entry.action, EntryAction::kChoose);
  EXPECT_EQ(entry.answer, 3);
  EXPECT_EQ(working, 0x0001 | kAddedAnswerMark);
  EXPECT_EQ(sessionState.User.Answers[0], kAddedAnswerMark);
  EXPECT_EQ(fake.GetFile(kUserFile), testrec::UserBytes("Jane Doe", {{0, kAddedAnswerMark}})) << "written at once";
  EXPECT_NE(fake.TakeLineOutput().find("[ruler]\n\r"), std::string::npos);
  testrec::Question stored = q;
  stored.lines.push_back("Purple");
  stored.answerCount = 4;
  stored.votes.push_back(0);
  EXPECT_EQ(fake.GetFile(kQuestionFile), stored.Bytes());
  EXPECT_EQ(question.AnswerCount, 4);
}

TEST_F(QuestionScreenTest, AddsThatEndWithoutAnAnswer) {
  testrec::Question q;
  q.flags = testrec::kOneLine | testrec::kAdd;
  testrec::Question full = q;
  full.answerCount = kOneLineAnswerLimit;
  full.lines.resize(kOneLineAnswerLimit, "More");
  struct Case {
    const char* name;
    const testrec::Question& stored;
    bool failWrite;
    bool usersHeld;
    const char* keys;
    EntryAction action;
    const char* told;
  };
  const Case cases[] = {
      {"an empty first line is an invalid response", q, false, false, "A\r\r\r", EntryAction::kShowAgain, kInvalid},
      {"another node filled the question", full, false, false, "A\rPurple\r\r", EntryAction::kAddFull, kMaximum},
      {"the write fails", q, true, false, "A\rPurple\r\r", EntryAction::kAddFailed,
       "Unable to write question to file."},
      // The mark could not go with the answer: neither goes in.
      {"the user file is held", q, false, true, "A\rPurple\r\r", EntryAction::kAddFailed,
       "Unable to access the user file.\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewCase();
    if (c.failWrite) fake.FailNth(1, kit::IoKind::kWrite);
    fake.SetBusy(kUserFile, c.usersHeld);
    AnswerSet working = 0;
    voting::Entry entry = Read(q, c.stored, &working, true, kVoting, c.keys);
    EXPECT_EQ(entry.action, c.action);
    EXPECT_EQ(working, 0);
    EXPECT_EQ(sessionState.User.Answers[0], 0);
    EXPECT_NE(fake.TakeLineOutput().find(c.told), std::string::npos);
    EXPECT_EQ(fake.GetFile(kQuestionFile), c.stored.Bytes());
    EXPECT_EQ(fake.GetFile(kUserFile), testrec::UserBytes("Jane Doe"));
  }
}

}  // namespace

// A two-line record whose count went past its layout in memory: the list and the
// number check stop at the layout's seven answers, and no line past the fifteen
// a record has is read.
TEST_F(QuestionScreenTest, AnswersStopAtTheLayoutsLimit) {
  testrec::Question q;
  q.flags = 0;
  q.lines.clear();
  for (int i = 0; i < kAnswerLineCount; ++i) q.lines.push_back("Line " + std::to_string(i + 1));
  q.answerCount = kTwoLineAnswerLimit;
  q.votes.assign(kTwoLineAnswerLimit, 1);
  struct Case {
    const char* keys;
    EntryAction action;
    int answer;
  } cases[] = {{"7\r", EntryAction::kChoose, 6},
               {"8\r\r", EntryAction::kShowAgain, -1},
               {"15\r\r", EntryAction::kShowAgain, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    NewCase();
    fake.PutFile(kQuestionFile, q.Bytes());
    std::string bytes = q.Bytes();
    DecodeQuestion(reinterpret_cast<const uint8_t*>(bytes.data()), &question);
    question.AnswerCount = kOneLineAnswerLimit;

    voting::ShowAnswers(question, 0, true);
    std::string shown = fake.TakeLineOutput();
    EXPECT_NE(shown.find(" 7. "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Line 14"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" 8. "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Line 15"), std::string::npos) << shown;

    AnswerSet working = 0;
    fake.TypeOnLine(c.keys);
    voting::Entry entry{EntryAction::kQuit};
    try {
      entry = voting::ReadAnswerEntry(0, &question, &working, false, kVoting);
    } catch (const kit::ScriptEnded&) {
      ADD_FAILURE() << "waited for more keys than typed";
    }
    EXPECT_EQ(entry.action, c.action);
    EXPECT_EQ(entry.answer, c.answer);
    std::string told = fake.TakeLineOutput();
    EXPECT_EQ(told.find(kInvalid) != std::string::npos, c.action == EntryAction::kShowAgain) << told;
  }
}
