// Record access in-process, with the fake platform's files, holds and clock. Data
// files are put together from the published offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/state.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "store/record_access.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"
#include "testing/record_bytes.h"

namespace {

using Bytes = std::string;

using testrec::UserBytes;

using testrec::BlankQuestion;

// A question with two answers and no votes.
const Bytes kPlain = BlankQuestion{.text = "Q", .answerCount = 2}.Bytes();

int64_t gReleaseAtMs = -1;
int gKernelPasses = 0;
kit::FakePlatform* gFake = nullptr;
std::string gBusyName;

// Stands for another node: holds gBusyName until the fake clock reaches gReleaseAtMs.
void OtherNode() {
  ++gKernelPasses;
  if (gReleaseAtMs >= 0 && gFake->NowMs() >= gReleaseAtMs) gFake->SetBusy(gBusyName.c_str(), false);
}

class RecordAccessTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    kitControl.kernelHook = OtherNode;
    gFake = &fake;
    gReleaseAtMs = -1;
    gKernelPasses = 0;
  }
  void TearDown() override { gFake = nullptr; }

  void Write(const char* name, const Bytes& bytes) { fake.PutFile(name, bytes); }
  Bytes Read(const char* name) { return fake.GetFile(name).value_or(""); }
  uintmax_t Size(const char* name) { return std::filesystem::file_size(fake.PathOf(name)); }
  bool Exists(const char* name) { return fake.IsRegularFile(name); }
  void HoldElsewhere(const char* name, int64_t forMs) {
    gBusyName = name;
    fake.SetBusy(name, true);
    gReleaseAtMs = forMs < 0 ? -1 : fake.NowMs() + forMs;
  }
  // What KitPrintf makes of a text, from a fresh colour, to compare byte for byte.
  std::string Rendered(const std::string& text) {
    fake.TakeLineOutput();
    kitControl.currentAttribute = -1;
    KitPrintf("%s", text.c_str());
    return fake.TakeLineOutput();
  }
  // What the sysop was told (a socket line: standard error), taken.
  std::string TakeSysopLines() { return fake.TakeProcessErrors(); }
  std::string PathOf(const char* name) { return fake.PathOf(name); }
  // Output of a failure that ends with the Enter pause.
  void ExpectToldAndPaused(const std::string& shown, const char* message) {
    EXPECT_EQ(shown.substr(0, std::strlen(message)), message);
    EXPECT_NE(shown.find("Press [ENTER] to continue.", std::strlen(message)), std::string::npos) << shown;
  }
};

TEST_F(RecordAccessTest, OpenSharedWaitsOnlyForAHeldFile) {
  kit::Status why;
  int64_t start = fake.NowMs();
  EXPECT_EQ(OpenShared("NONE.DAT", kit::OpenMode::kReadWrite, &why), nullptr);
  EXPECT_EQ(why.code(), kit::Status::kMissing);
  EXPECT_EQ(fake.NowMs(), start) << "a missing file is not waited for";

  Write(kQuestionFile, kPlain);
  HoldElsewhere(kQuestionFile, 3000);
  start = fake.NowMs();
  auto file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite, &why);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(why.code(), kit::Status::kOk);
  EXPECT_GE(fake.NowMs() - start, 3000);
  EXPECT_LT(fake.NowMs() - start, 3100) << "tries come often enough to follow a short hold";
  EXPECT_GT(gKernelPasses, 0);

  // Our own hold counts like another node's; past the wait the open gives up.
  gKernelPasses = 0;
  start = fake.NowMs();
  EXPECT_EQ(OpenShared(kQuestionFile, kit::OpenMode::kRead, &why), nullptr);
  EXPECT_EQ(why.code(), kit::Status::kBusy);
  EXPECT_GE(fake.NowMs() - start, 20000);
  EXPECT_LT(fake.NowMs() - start, 20100);
  EXPECT_LT(gKernelPasses, 2000) << "the wait sleeps between tries";
  EXPECT_EQ(fake.LineOutput(), "") << "OpenShared itself tells nothing";
  file.reset();
  EXPECT_NE(OpenShared(kQuestionFile, kit::OpenMode::kRead), nullptr) << "closing drops the hold";
}

TEST_F(RecordAccessTest, OpenSharedServesACarrierLossWhileWaiting) {
  Write(kQuestionFile, kPlain);
  HoldElsewhere(kQuestionFile, -1);
  fake.DropCarrier();
  EXPECT_THROW(OpenShared(kQuestionFile, kit::OpenMode::kReadWrite), kit::ExitCalled);
}

// The caller is not idle while the door waits for another node; his time runs on.
TEST_F(RecordAccessTest, HeldFileWaitIsNoInactivityButUsesTheCallersTime) {
  auto endsWith = [&](int16_t minutes, uint16_t idleSeconds, int64_t idleBeforeMs) {
    NewCase();
    kitControl.exitDelay = 0;  // the exit at the moment its timer ends it
    Write(kQuestionFile, kPlain);
    HoldElsewhere(kQuestionFile, -1);
    kitControl.timeLeft = minutes;
    kitControl.inactivityTimeout = idleSeconds;
    KitStartTimers();
    fake.AdvanceMs(idleBeforeMs);
    int64_t start = fake.NowMs();
    try {
      kit::Status why;
      EXPECT_EQ(OpenShared(kQuestionFile, kit::OpenMode::kReadWrite, &why), nullptr);
      EXPECT_EQ(why.code(), kit::Status::kBusy);
      KitGetKey(true);  // then the caller is idle again
    } catch (const kit::ExitCalled& e) {
      return std::pair<int, int64_t>{e.code, fake.NowMs() - start};
    }
    return std::pair<int, int64_t>{-1, fake.NowMs() - start};
  };
  // 10 idle seconds before a 20-second wait in which 15 would have ended the call:
  // the other 5 come after the wait.
  auto [code, afterMs] = endsWith(60, 15, 10'000);
  EXPECT_EQ(code, 4);
  EXPECT_GE(afterMs, 25'000);
  EXPECT_LT(afterMs, 25'100);
  EXPECT_NE(fake.LineOutput().find("Maximum user inactivity time has elapsed"), std::string::npos);
  // Half a minute left at the start of the wait: it ends inside it.
  std::tie(code, afterMs) = endsWith(1, 200, 30'000);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(afterMs, 30'000);
}

TEST_F(RecordAccessTest, UpdateKeepsOtherBytesAndHoldsTheFileUntilWritten) {
  testrec::Question second =
      BlankQuestion{.text = std::string("Second\0junk", 11), .answerCount = 3, .votes = {41}, .flags = kOneLineAnswers};
  second.raw = {{600, "x"}};  // behind the creator's NUL
  Write(kQuestionFile, kPlain + second.Bytes() + kPlain);

  QuestionRecord r;
  auto file = ReadQuestionForUpdate(&r, 1);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(r.Text, "Second");
  EXPECT_EQ(r.Votes[0], 41);
  EXPECT_EQ(OpenShared(kQuestionFile, kit::OpenMode::kRead), nullptr) << "held from the read to the write";
  ++r.Votes[0];
  ++r.VoterCount;
  EXPECT_TRUE(WriteQuestion(r, std::move(file), 1));
  EXPECT_EQ(fake.LineOutput(), "");

  testrec::Question expected = second;
  expected.votes = {42};
  expected.voters = 1;
  EXPECT_EQ(Read(kQuestionFile), kPlain + expected.Bytes() + kPlain);
  EXPECT_TRUE(ReadQuestion(2, &r));
  EXPECT_NE(OpenShared(kQuestionFile, kit::OpenMode::kRead), nullptr) << "ReadQuestion closes";
}

TEST_F(RecordAccessTest, QuestionReadFailuresAreToldAndPaused) {
  fake.AttachLine(kit::LineKind::kSocket, -1);
  struct Case {
    const char* what;
    Bytes file;  // empty: no question file
    bool held;
    int number;
    const char* message;
    std::string sysop;  // after the program's name
  } cases[] = {
      {"no file", "", false, 0, "Unable to access the question file.\n\r",
       "Unable to access the question file " + PathOf(kQuestionFile) + ": No such file or directory"},
      {"held past the wait", kPlain, true, 0, "Unable to access the question file.\n\r",
       "Unable to access the question file " + PathOf(kQuestionFile) + ": held by another process"},
      {"past the end", kPlain, false, 1, "\n\rUnable to read from question file.\n\r",
       "Unable to read question 2 from " + PathOf(kQuestionFile) + ": the file ends at byte 610, before byte 1220"},
      {"partial record", kPlain + Bytes(609, 'p'), false, 1, "\n\rUnable to read from question file.\n\r",
       "Unable to read question 2 from " + PathOf(kQuestionFile) + ": the file ends at byte 1219, before byte 1220"},
      {"negative", kPlain, false, -1, "\n\rUnable to read from question file.\n\r",
       "Unable to read question 0 from " + PathOf(kQuestionFile) + ": no such question"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.Remove(kQuestionFile).IgnoreError();
    if (!c.file.empty()) Write(kQuestionFile, c.file);
    if (c.held) HoldElsewhere(kQuestionFile, -1);
    fake.TypeOnLine("\r\r");
    QuestionRecord r;
    EXPECT_EQ(ReadQuestionForUpdate(&r, c.number), nullptr);
    ExpectToldAndPaused(fake.TakeLineOutput(), c.message);
    EXPECT_FALSE(ReadQuestion(c.number, &r));
    ExpectToldAndPaused(fake.TakeLineOutput(), c.message);
    EXPECT_EQ(TakeSysopLines(), "Door: " + c.sysop + "\nDoor: " + c.sysop + "\n");
    EXPECT_EQ(Exists(kQuestionFile), !c.file.empty()) << "no read creates the file";
    fake.SetBusy(kQuestionFile, false);
    EXPECT_NE(OpenShared(kQuestionFile, kit::OpenMode::kAppend), nullptr) << "nothing left held";
    fake.Remove(kQuestionFile).IgnoreError();
  }
}

TEST_F(RecordAccessTest, RecordsPastTheFourHundredthAreIgnored) {
  Bytes file;
  for (int q = 0; q < 402; ++q) file += kPlain;
  Write(kQuestionFile, file);
  QuestionRecord r;
  EXPECT_TRUE(ReadQuestion(399, &r));
  fake.TypeOnLine("\r");
  EXPECT_FALSE(ReadQuestion(400, &r));
  ExpectToldAndPaused(fake.TakeLineOutput(), "\n\rUnable to read from question file.\n\r");
  EXPECT_EQ(CountNewQuestions(), 400);
  auto held = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
  EXPECT_EQ(QuestionRecords(*held), 400);
  EXPECT_EQ(WholeRecords(*held, kQuestionRecordSize), 402);
  EXPECT_FALSE(WriteQuestionAt(*held, 400, r));
}

TEST_F(RecordAccessTest, FailedQuestionWriteIsToldAndReleasesTheFile) {
  Write(kQuestionFile, kPlain);
  QuestionRecord r;
  auto file = ReadQuestionForUpdate(&r, 0);
  ASSERT_NE(file, nullptr);
  ++r.VoterCount;
  fake.FailNth(1, kit::IoKind::kWrite);
  fake.TypeOnLine("\r");
  fake.AttachLine(kit::LineKind::kSocket, -1);
  EXPECT_FALSE(WriteQuestion(r, std::move(file), 0));
  ExpectToldAndPaused(fake.TakeLineOutput(), "\n\rUnable to write question to file.\n\r");
  EXPECT_EQ(TakeSysopLines(),
            "Door: Unable to write question 1 to " + PathOf(kQuestionFile) + ": Input/output error\n");
  EXPECT_EQ(Read(kQuestionFile), kPlain);
  EXPECT_NE(OpenShared(kQuestionFile, kit::OpenMode::kRead), nullptr);
}

TEST_F(RecordAccessTest, LoadUserRecordCreatesRecordZeroWhenThereIsNoUserFile) {
  std::strcpy(sessionState.LookupName, "Jane Doe");
  sessionState.UserRecordIndex = 9;
  ASSERT_TRUE(LoadUserRecord());
  EXPECT_EQ(sessionState.UserRecordIndex, 0);
  EXPECT_EQ(Read(kUserFile), UserBytes("Jane Doe"));
  EXPECT_EQ(fake.LineOutput(), "");
}

// clang-format off
TEST_F(RecordAccessTest, LoadUserRecordFindsTheFirstMatchIgnoringAsciiCase) {
  Write(kUserFile, UserBytes("Alice") + UserBytes("JANE DOE", {{0, 0x8000}, {7, 4}}) + UserBytes("Jane Doe", {{1, 1}}) +
                       UserBytes("J\x8e" "ne"));
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"jane doe", 1}, {"ALICE", 0}, {"J\x8e" "NE", 3}};
  for (const Case& c : cases) {
    std::strcpy(sessionState.LookupName, c.name);
    ASSERT_TRUE(LoadUserRecord()) << c.name;
    EXPECT_EQ(sessionState.UserRecordIndex, c.index) << c.name;
  }
  std::strcpy(sessionState.LookupName, "jane doe");
  ASSERT_TRUE(LoadUserRecord());
  EXPECT_STREQ(sessionState.User.Name, "JANE DOE") << "the stored name is kept";
  EXPECT_EQ(sessionState.User.Answers[0], 0x8000);
  EXPECT_EQ(sessionState.User.Answers[7], 4);
  EXPECT_EQ(sessionState.User.Answers[1], 0);

  // Letters outside a to z must match exactly: a new record, behind the others.
  std::strcpy(sessionState.LookupName, "J\x84" "ne");
  ASSERT_TRUE(LoadUserRecord());
  EXPECT_EQ(sessionState.UserRecordIndex, 4);
  EXPECT_EQ(Size(kUserFile), 5 * 836u);
  EXPECT_EQ(Read(kUserFile).substr(4 * 836), UserBytes("J\x84" "ne"));
}
// clang-format on

TEST_F(RecordAccessTest, NewUserRecordStartsAtAWholeRecordBoundary) {
  // A partial tail from an earlier failed write is cut off, not built upon.
  Write(kUserFile, UserBytes("Alice") + UserBytes("Bob") + Bytes(100, 'z'));
  std::strcpy(sessionState.LookupName, "Carol");
  ASSERT_TRUE(LoadUserRecord());
  EXPECT_EQ(sessionState.UserRecordIndex, 2);
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice") + UserBytes("Bob") + UserBytes("Carol"));
}

TEST_F(RecordAccessTest, LoadUserRecordRefusesAFullOrHeldFileWithoutAppending) {
  Bytes full;
  full.reserve(size_t(kMaxUsers) * 836);
  for (int i = 0; i < kMaxUsers; ++i) full += UserBytes("user " + std::to_string(i));
  Write(kUserFile, full);

  std::strcpy(sessionState.LookupName, "USER 32765");
  ASSERT_TRUE(LoadUserRecord()) << "the last of a full file still finds its record";
  EXPECT_EQ(sessionState.UserRecordIndex, 32765);
  std::strcpy(sessionState.LookupName, "Newcomer");
  kit::Status why;
  EXPECT_FALSE(LoadUserRecord(&why));
  EXPECT_EQ(why.ToString(), PathOf(kUserFile) + ": full: 32766 callers");
  EXPECT_EQ(Size(kUserFile), full.size());

  Write(kUserFile, UserBytes("Alice"));
  HoldElsewhere(kUserFile, -1);
  int64_t start = fake.NowMs();
  EXPECT_FALSE(LoadUserRecord(&why));
  EXPECT_EQ(why.ToString(), PathOf(kUserFile) + ": held by another process");
  EXPECT_GE(fake.NowMs() - start, 20000);
  fake.SetBusy(kUserFile, false);
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice"));
  EXPECT_EQ(fake.LineOutput(), "") << "the start-up sequence tells the caller";

  // A write that fails leaves no torn record.
  fake.FailNth(1, kit::IoKind::kWrite);
  EXPECT_FALSE(LoadUserRecord(&why));
  EXPECT_EQ(why.ToString(), PathOf(kUserFile) + ": Input/output error");
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice"));
  EXPECT_EQ(fake.ProcessErrors(), "") << "the start-up sequence tells the sysop";
}

TEST_F(RecordAccessTest, SaveUserRecordWritesTheCallersRecordOnly) {
  Write(kUserFile, UserBytes("Alice", {{3, 3}}) + UserBytes("Bob") + UserBytes("Carol"));
  std::strcpy(sessionState.LookupName, "bob");
  ASSERT_TRUE(LoadUserRecord());
  SetOwnAnswers(0, 0x8001);
  SetOwnAnswers(399, 2);
  EXPECT_TRUE(SaveUserRecord());
  EXPECT_EQ(Read(kUserFile),
            UserBytes("Alice", {{3, 3}}) + UserBytes("Bob", {{0, 0x8001}, {399, 2}}) + UserBytes("Carol"));
  EXPECT_EQ(fake.LineOutput(), "");
}

// Another node changes the caller's record on disk meanwhile (an editor's pass, the
// same caller on a second node): a save writes only what this visit changed and
// has not written yet, onto the record as the file has it, and the copy in memory
// follows the file.
TEST_F(RecordAccessTest, SaveUserRecordLaysOnlyUnsavedSlotsOverTheFile) {
  Write(kUserFile, UserBytes("Alice") + UserBytes("Bob", {{0, 4}, {1, 1}, {2, 2}}));
  std::strcpy(sessionState.LookupName, "Bob");
  ASSERT_TRUE(LoadUserRecord());
  SetOwnAnswers(1, 0x8002);
  sessionState.User.Answers[3] = 9;  // a stray change in memory that no save must write
  Write(kUserFile, UserBytes("Alice") + UserBytes("Bob", {{0, 2}, {1, 1}, {2, 0}, {7, 1}}));
  EXPECT_TRUE(SaveUserRecord());
  const Bytes saved = UserBytes("Alice") + UserBytes("Bob", {{0, 2}, {1, 0x8002}, {7, 1}});
  EXPECT_EQ(Read(kUserFile), saved);
  EXPECT_EQ(sessionState.User.Answers[0], 2);
  EXPECT_EQ(sessionState.User.Answers[2], 0);
  EXPECT_EQ(sessionState.User.Answers[3], 0);
  EXPECT_EQ(sessionState.User.Answers[7], 1);

  // Nothing unsaved: the save only refreshes the copy, and writes nothing.
  Write(kUserFile, UserBytes("Alice") + UserBytes("Bob", {{5, 5}}));
  int writes = fake.IoCount(kit::IoKind::kWrite);
  EXPECT_TRUE(SaveUserRecord());
  EXPECT_EQ(fake.IoCount(kit::IoKind::kWrite), writes);
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice") + UserBytes("Bob", {{5, 5}}));
  EXPECT_EQ(sessionState.User.Answers[1], 0);
  EXPECT_EQ(sessionState.User.Answers[5], 5);
  EXPECT_EQ(fake.LineOutput(), "");
}

TEST_F(RecordAccessTest, SaveUserRecordFailuresAreToldAndTheNextSaveRetries) {
  Write(kUserFile, UserBytes("Alice"));
  std::strcpy(sessionState.LookupName, "Alice");
  ASSERT_TRUE(LoadUserRecord());
  SetOwnAnswers(5, 1);

  fake.TypeOnLine("\r\r");
  fake.AttachLine(kit::LineKind::kSocket, -1);
  HoldElsewhere(kUserFile, -1);
  EXPECT_FALSE(SaveUserRecord());
  ExpectToldAndPaused(fake.TakeLineOutput(), "Unable to access the user file.\n\r");
  EXPECT_EQ(TakeSysopLines(),
            "Door: Unable to access the user file " + PathOf(kUserFile) + ": held by another process\n");
  fake.SetBusy(kUserFile, false);
  fake.FailNth(1, kit::IoKind::kWrite);
  EXPECT_FALSE(SaveUserRecord());
  ExpectToldAndPaused(fake.TakeLineOutput(), "Unable to update your user record file.\n\r");
  EXPECT_EQ(TakeSysopLines(),
            "Door: Unable to update the caller's record in " + PathOf(kUserFile) + ": Input/output error\n");
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice"));

  fake.FailNth(0);
  EXPECT_TRUE(SaveUserRecord());
  EXPECT_EQ(Read(kUserFile), UserBytes("Alice", {{5, 1}}));
}

TEST_F(RecordAccessTest, CountsSkipDeletedAndVotedQuestions) {
  // Question q with its flags and the caller's set for it; whether it is new.
  struct Case {
    uint8_t flags;
    AnswerSet set;
    bool isNew;
  } cases[] = {
      {0, 0, true},
      {0, kAddedAnswerMark, true},  // only added an answer
      {0, 1, false},
      {0, kAddedAnswerMark | 4, false},
      {kDeleted, 0, false},
      {kDeleted | kForcedQuestion, kAddedAnswerMark, false},
      {kForcedQuestion, 0, true},
      {kForcedQuestion, kAddedAnswerMark, true},
      {kForcedQuestion | kOneLineAnswers, 0x4000, false},
      {kForcedQuestion | kNeverDelete, 0, true},
  };
  Bytes file;
  int news = 0, forced = 0;
  for (size_t q = 0; q < std::size(cases); ++q) {
    file += BlankQuestion{.text = "Q", .answerCount = 2, .flags = cases[q].flags}.Bytes();
    sessionState.User.Answers[q] = cases[q].set;
    news += cases[q].isNew;
    forced += cases[q].isNew && (cases[q].flags & kForcedQuestion);
  }
  Write(kQuestionFile, file + Bytes(600, '\0'));  // a partial record never counts
  EXPECT_EQ(CountNewQuestions(), news);
  EXPECT_EQ(CountForcedQuestions(), forced);
  EXPECT_EQ(news, 5);
  EXPECT_EQ(forced, 3);
}

TEST_F(RecordAccessTest, CountNewQuestionsSaysTheCountInBothSchemes) {
  struct Case {
    int questions;  // -1: no question file
    uint16_t scheme;
    std::string shown;
  } cases[] = {
      {-1, 0, "\n\r`bright cyan`No questions have been created so far.\n\r"},
      {-1, 1, "\n\r`bright black`No questions have been created so far`white`.\n\r"},
      {1, 0, "\n\r`bright cyan`There is 1 new question!\n\r"},
      {1, 1, "\n\r`bright black`There is `bright`1 `bright black`new question`white`!\n\r"},
      {3, 0, "\n\r`bright cyan`There are 3 new questions!\n\r"},
      {3, 1, "\n\r`bright black`There are `bright`3 `bright black`new questions`white`!\n\r"},
      {0, 0, "\n\r`bright cyan`There are no new questions!\n\r"},
      {0, 1, "\n\r`bright black`There are no new questions`white`!\n\r"},
  };
  kitControl.ansiOn = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    fake.Remove(kQuestionFile).IgnoreError();
    Bytes file;
    for (int q = 0; q < c.questions; ++q) file += kPlain;
    if (c.questions >= 0)
      Write(kQuestionFile,
            file + (c.questions == 0 ? BlankQuestion{.text = "Q", .answerCount = 2, .flags = kDeleted}.Bytes() : ""));
    votingSettings.ColorScheme = c.scheme;
    kitControl.currentAttribute = -1;
    EXPECT_EQ(CountNewQuestions(), c.questions < 0 ? 0 : c.questions);
    std::string shown = fake.TakeLineOutput();
    EXPECT_EQ(shown, Rendered(c.shown));
    if (c.questions < 0) {
      EXPECT_EQ(CountForcedQuestions(), 0);
      EXPECT_EQ(fake.TakeLineOutput(), "");
      EXPECT_FALSE(Exists(kQuestionFile));
    }
  }
}

TEST_F(RecordAccessTest, AppendCutsAPartialTail) {
  const Bytes a = BlankQuestion{.text = "A", .answerCount = 2}.Bytes();
  const Bytes b = BlankQuestion{.text = "B", .answerCount = 2}.Bytes();
  Write(kQuestionFile, a + b + Bytes(300, 'p'));
  auto file = OpenShared(kQuestionFile, kit::OpenMode::kAppend);
  ASSERT_NE(file, nullptr);
  Bytes c = BlankQuestion{.text = "C", .answerCount = 2}.Bytes();
  EXPECT_EQ(AppendRecord(*file, reinterpret_cast<const uint8_t*>(c.data()), c.size()), 2);
  fake.FailNth(1, kit::IoKind::kWrite);
  EXPECT_EQ(AppendRecord(*file, reinterpret_cast<const uint8_t*>(c.data()), c.size()), -1);
  file.reset();
  EXPECT_EQ(Read(kQuestionFile), a + b + c);

  // "a+b" creates a missing file; the first record is number 0.
  fake.Remove(kQuestionFile).IgnoreError();
  file = OpenShared(kQuestionFile, kit::OpenMode::kAppend);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(AppendRecord(*file, reinterpret_cast<const uint8_t*>(c.data()), c.size()), 0);
}

}  // namespace
