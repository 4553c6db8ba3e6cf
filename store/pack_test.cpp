// The maintenance pass on real files in the fake platform's directory. Records are
// built and read at their published offsets, not through the door's own codec.
#include "store/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"
#include "testing/record_bytes.h"

namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr int32_t kWeek = 7 * 86400;

constexpr char kHeader[] = "\n\n\rThere are deleted questions!\n\n\rI will pack the question file NOW!\n\n\r";
constexpr char kUserPacking[] = "\n\rUserFile Packing";
constexpr char kDone[] = "Done!!\n\r\n";
constexpr char kAllMessages[] =
    "\n\n\rThere are deleted questions!\n\n\rI will pack the question file NOW!\n\n\r\n\rUserFile PackingDone!!\n\r\n";

using testrec::AnswerSetAt;

// Question records are blank but for the flags and the creation time, all that
// counts here, and a text that tells each record apart.
using testrec::BlankQuestion;
using testrec::UserBytes;

std::vector<std::string> Split(const std::string& file, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at + size <= file.size(); at += size) out.push_back(file.substr(at, size));
  return out;
}

// As a maintenance run: no caller on a line.
class PackTest : public DoorTest {
 protected:
  PackTest() : DoorTest(kit::LineKind::kNone) {}
  void SetUp() override {
    DoorTest::SetUp();
    fake.SetNow(kNow);
  }

  void Write(const char* name, const std::string& bytes) { fake.PutFile(name, bytes); }
  std::optional<std::string> Read(const char* name) { return fake.GetFile(name); }
  std::set<std::string> Files() { return fake.FileNames(); }
  std::string Output() { return fake.TakeLineOutput() + fake.TakeConsoleOutput(); }
};

const std::set<std::string> kDataFiles{"BALLOTRA.QST", "BALLOTRA.USR"};
const std::set<std::string> kDataFilesAndNet{"BALLOTRA.QST", "BALLOTRA.USR", "BALLOTRA.NET"};

// A BALLOTRA.NET line of a question, and its empty content, as the format is
// written down.
std::string NetQuestionLines(const std::string& gid, int record, const char* state, int sentDelete = 0) {
  std::string origin = gid.substr(0, gid.find('#'));
  std::string lines = "question " + gid + " " + origin + " " + std::to_string(record) + " " + state + " 1 0 1 0 " +
                      std::to_string(sentDelete) + "\ncontent " + gid + " 0 0 0 - - -";
  for (int i = 0; i < 15; ++i) lines += " -";
  return lines + "\n";
}
std::string NetFile(const std::string& questions) {
  return "BALLOTRA.NET 1\nboard 21:1/100\nserial 5\narea - 0\n" + questions + "end\n";
}

TEST_F(PackTest, TimedDeletionByAge) {
  struct Case {
    const char* what;
    int32_t deleteAfter;
    uint8_t flags;
    int64_t created;
    bool removed;
  };
  const Case cases[] = {
      {"deletion off, however old", 0, 0, kNow - 100LL * kWeek, false},
      {"deletion off, deleted by a user", 0, kDeleted, kNow, true},
      {"age equal to DeleteAfter", kWeek, 0, kNow - kWeek, false},
      {"one second older", kWeek, 0, kNow - kWeek - 1, true},
      {"NeverDelete, old", kWeek, kNeverDelete, kNow - 100LL * kWeek, false},
      {"NeverDelete, deleted by a user", kWeek, kNeverDelete | kDeleted, kNow, true},
      {"created in the future", kWeek, 0, kNow + 100LL * kWeek, false},
      {"other flags do not protect", kWeek, uint8_t(0xFF & ~kNeverDelete & ~kDeleted), kNow - kWeek - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    votingSettings.DeleteAfter = c.deleteAfter;
    std::string subject = BlankQuestion{.text = "subject", .flags = c.flags, .created = int32_t(c.created)}.Bytes();
    std::string young = BlankQuestion{.text = "young", .created = kNow}.Bytes();
    // A user-deleted record in front makes every case pack, so each shows in the result.
    Write("BALLOTRA.QST", BlankQuestion{.text = "gone", .flags = kDeleted, .created = kNow}.Bytes() + subject + young);
    Write("BALLOTRA.USR", UserBytes("Ann", {{1, 1}, {2, 2}}));
    PackFiles();
    // Kept records keep every byte: a timed deletion never leaves its flag behind.
    EXPECT_EQ(Read("BALLOTRA.QST"), c.removed ? young : subject + young);
    EXPECT_EQ(AnswerSetAt(*Read("BALLOTRA.USR"), 0), c.removed ? 2 : 1);
    EXPECT_EQ(Output(), kAllMessages);
  }
}

TEST_F(PackTest, NothingToDeleteTouchesNothingAndPrintsNothing) {
  votingSettings.DeleteAfter = kWeek;
  std::string questions = BlankQuestion{.text = "Q", .created = kNow - kWeek}.Bytes() +
                          BlankQuestion{.text = "Q", .flags = kNeverDelete}.Bytes() +
                          BlankQuestion{.text = "Q", .created = kNow + 5}.Bytes();
  std::string users = UserBytes("Ann", {{0, 1}}) + UserBytes("") + UserBytes("Bob");  // would be dropped by a pass
  Write("BALLOTRA.QST", questions);
  Write("BALLOTRA.USR", users);
  PackFiles();
  EXPECT_EQ(Read("BALLOTRA.QST"), questions);
  EXPECT_EQ(Read("BALLOTRA.USR"), users);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Files(), kDataFiles);
  EXPECT_EQ(fake.IoCount(), 0) << "no write, sync, rename or removal";
}

TEST_F(PackTest, MissingOrHeldQuestionFileDoesNothing) {
  // A run outside the door's directory says where it looked, and creates nothing.
  PackFiles();
  EXPECT_EQ(Output(), "No data files in " + fake.Dir() + ": nothing to pack.\r\n");
  EXPECT_TRUE(Files().empty());

  std::string users = UserBytes("Ann", {{0, 1}});
  Write("BALLOTRA.USR", users);
  PackFiles();
  EXPECT_EQ(Output(), "No question file BALLOTRA.QST in " + fake.Dir() + ": nothing to pack.\r\n");
  EXPECT_EQ(Files(), std::set<std::string>{"BALLOTRA.USR"});

  std::string questions = BlankQuestion{.text = "Q", .flags = kDeleted, .created = kNow}.Bytes();
  Write("BALLOTRA.QST", questions);
  fake.SetBusy("BALLOTRA.QST", true);
  PackFiles();  // waits the 20 seconds out on the fake clock
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Read("BALLOTRA.QST"), questions);
  EXPECT_EQ(Read("BALLOTRA.USR"), users);
  EXPECT_EQ(Files(), kDataFiles);
}

TEST_F(PackTest, ColumnsFollowTheirRecords) {
  struct Case {
    const char* what;
    int records;
    std::set<int> removed;
  };
  const Case cases[] = {
      {"question 5 of 10", 10, {5}},
      {"first, last and a pair", 10, {0, 3, 4, 9}},
      {"all but one", 6, {0, 1, 2, 4, 5}},
      {"a full file, one removed", 400, {17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    std::string questions;
    for (int i = 0; i < c.records; ++i)
      questions +=
          BlankQuestion{
              .text = "q" + std::to_string(i), .flags = uint8_t(c.removed.count(i) ? kDeleted : 0), .created = kNow}
              .Bytes();
    // Every entry distinct, the added-answer mark on some, and nothing 0.
    std::map<int, uint16_t> answers;
    for (int i = 0; i < c.records; ++i) answers[i] = uint16_t(0x0100 + i) | (i % 3 == 0 ? 0x8000 : 0);
    Write("BALLOTRA.QST", questions);
    Write("BALLOTRA.USR",
          UserBytes("Ann", {answers.begin(), answers.end()}) + UserBytes("Bob", {answers.begin(), answers.end()}));
    PackFiles();

    std::vector<std::string> kept = Split(*Read("BALLOTRA.QST"), 610);
    std::vector<std::string> users = Split(*Read("BALLOTRA.USR"), 836);
    ASSERT_EQ(kept.size(), size_t(c.records) - c.removed.size());
    ASSERT_EQ(users.size(), 2u);
    for (const std::string& user : users) {
      // New entry j holds the set of the j-th surviving record, whose text names it.
      for (size_t j = 0; j < kept.size(); ++j) {
        int old = std::stoi(kept[j].c_str() + 1);
        EXPECT_EQ(AnswerSetAt(user, int(j)), answers[old]) << "entry " << j;
      }
      for (int j = int(kept.size()); j < kMaxQuestions; ++j) ASSERT_EQ(AnswerSetAt(user, j), 0) << "entry " << j;
    }
  }
}

TEST_F(PackTest, QuestionFiveOfTenByHand) {
  std::string questions;
  for (int i = 0; i < 10; ++i)
    questions += BlankQuestion{.text = "Q", .flags = uint8_t(i == 5 ? kDeleted : 0), .created = kNow}.Bytes();
  Write("BALLOTRA.QST", questions);
  Write("BALLOTRA.USR", UserBytes("Ann", {{4, 0x0004}, {5, 0x0001}, {6, 0x8002}, {9, 0x0010}}));
  PackFiles();
  std::string user = *Read("BALLOTRA.USR");
  EXPECT_EQ(AnswerSetAt(user, 4), 0x0004);
  EXPECT_EQ(AnswerSetAt(user, 5), 0x8002);
  EXPECT_EQ(AnswerSetAt(user, 8), 0x0010);
  EXPECT_EQ(AnswerSetAt(user, 9), 0);
}

TEST_F(PackTest, UsersWithoutAnAnswerLeftAreDropped) {
  // Records 1 and 3 of five are removed.
  std::string questions;
  for (int i = 0; i < 5; ++i)
    questions += BlankQuestion{.text = "Q", .flags = uint8_t(i == 1 || i == 3 ? kDeleted : 0), .created = kNow}.Bytes();
  struct Row {
    std::string name;
    std::map<int, uint16_t> answers;
    bool kept;
  };
  std::string secondName = "Ben";
  secondName += '\0';
  secondName += "junk behind the NUL";
  const std::vector<Row> rows = {
      {"Ann", {{0, 1}}, true},
      {"Only removed", {{1, 1}, {3, 0x8001}}, false},
      {secondName, {{4, 2}}, true},
      {"Never answered", {}, false},
      {"Only an added answer", {{2, 0x8000}}, true},
      {"", {{0, 1}, {2, 1}}, false},
      {std::string(1, '\0') + "hidden", {{0, 1}}, false},
      {"Zed", {{4, 0x4000}, {1, 1}}, true},
  };
  std::string users;
  for (const Row& r : rows) users += UserBytes(r.name, {r.answers.begin(), r.answers.end()});
  Write("BALLOTRA.QST", questions);
  Write("BALLOTRA.USR", users + std::string(100, 'x'));  // a torn tail goes
  PackFiles();

  std::string packed = *Read("BALLOTRA.USR");
  std::vector<std::string> kept = Split(packed, 836);
  ASSERT_EQ(packed.size(), kept.size() * 836);
  std::vector<std::string> expected;
  for (const Row& r : rows)
    if (r.kept) expected.push_back(UserBytes(r.name).substr(0, 36));
  ASSERT_EQ(kept.size(), expected.size());
  // In order, each Name with every byte behind its NUL.
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].substr(0, 36), expected[i]);
  EXPECT_EQ(AnswerSetAt(kept[0], 0), 1);
  EXPECT_EQ(AnswerSetAt(kept[1], 2), 2);  // moved down from 4 past two removed records
  EXPECT_EQ(AnswerSetAt(kept[2], 1), 0x8000);
  EXPECT_EQ(AnswerSetAt(kept[3], 2), 0x4000);
  EXPECT_EQ(AnswerSetAt(kept[3], 4), 0);
}

TEST_F(PackTest, MessagesAndNoFileLeftBehind) {
  const std::string kept = BlankQuestion{.text = "Q", .created = kNow}.Bytes();
  Write("BALLOTRA.QST", BlankQuestion{.text = "Q", .flags = kDeleted, .created = kNow}.Bytes() + kept);
  Write("BALLOTRA.USR", UserBytes("Ann", {{1, 1}}));
  PackFiles();
  EXPECT_EQ(Output(), std::string(kHeader) + kUserPacking + kDone);
  EXPECT_EQ(Files(), kDataFiles);
  EXPECT_EQ(Read("BALLOTRA.QST"), kept);
  EXPECT_EQ(Read("BALLOTRA.USR"), UserBytes("Ann", {{0, 1}}));
}

TEST_F(PackTest, MissingUserFilePacksToAnEmptyOne) {
  const std::string kept = BlankQuestion{.text = "Q", .created = kNow}.Bytes();
  Write("BALLOTRA.QST", BlankQuestion{.text = "Q", .flags = kDeleted, .created = kNow}.Bytes() + kept);
  PackFiles();
  EXPECT_EQ(Output(), kAllMessages);
  EXPECT_EQ(Read("BALLOTRA.QST"), kept);
  EXPECT_EQ(Read("BALLOTRA.USR"), "");
  EXPECT_EQ(Files(), kDataFiles);
}

TEST_F(PackTest, RecordsPastTheFourHundredthAreCarriedOver) {
  std::string questions;
  for (int i = 0; i < 400; ++i)
    questions +=
        BlankQuestion{.text = "q" + std::to_string(i), .flags = uint8_t(i == 0 ? kDeleted : 0), .created = kNow}
            .Bytes();
  std::string behind = BlankQuestion{.text = "behind", .flags = kDeleted}.Bytes();
  Write("BALLOTRA.QST", questions + behind + "tail");
  Write("BALLOTRA.USR", UserBytes("Ann", {{399, 7}}));
  votingSettings.DeleteAfter = kWeek;
  PackFiles();
  std::string packed = *Read("BALLOTRA.QST");
  ASSERT_EQ(packed.size(), 400u * 610);
  EXPECT_EQ(packed.substr(0, 610), (BlankQuestion{.text = "q1", .created = kNow}.Bytes()));
  EXPECT_EQ(packed.substr(399 * 610), behind);
  EXPECT_EQ(AnswerSetAt(*Read("BALLOTRA.USR"), 398), 7);
  EXPECT_EQ(AnswerSetAt(*Read("BALLOTRA.USR"), 399), 0);
}

TEST_F(PackTest, HeldUserFileLeavesBothAsTheyWere) {
  std::string questions = BlankQuestion{.text = "Q", .flags = kDeleted, .created = kNow}.Bytes() +
                          BlankQuestion{.text = "Q", .created = kNow}.Bytes();
  std::string users = UserBytes("Ann", {{1, 1}});
  Write("BALLOTRA.QST", questions);
  Write("BALLOTRA.USR", users);
  fake.SetBusy("BALLOTRA.USR", true);
  PackFiles();
  EXPECT_EQ(Output(), std::string(kHeader) + "\n\rUnable to pack the data files; both are left as they were.\n\r");
  EXPECT_EQ(fake.TakeProcessErrors(),
            "Door: Unable to pack the data files in " + fake.Dir() + ": BALLOTRA.USR: held by another process\n");
  EXPECT_EQ(Read("BALLOTRA.QST"), questions);
  EXPECT_EQ(Read("BALLOTRA.USR"), users);
  EXPECT_EQ(Files(), kDataFiles);
}

// The Nth write, sync, rename, removal or truncation fails, for N = 1, 2, ... until
// a pass meets no fault; once alone, once as a crash would (every later call fails);
// without a BALLOTRA.NET and with one, which must follow the question file.
TEST_F(PackTest, EveryFailingCallLeavesBothOldOrBothNew) {
  const std::string oldQuestions = BlankQuestion{.text = "a", .flags = kDeleted, .created = kNow}.Bytes() +
                                   BlankQuestion{.text = "b", .created = kNow - 2 * kWeek}.Bytes() +
                                   BlankQuestion{.text = "c", .created = kNow}.Bytes();
  const std::string oldUsers =
      UserBytes("Ann", {{2, 1}}) + UserBytes("Bob", {{0, 1}, {1, 2}}) + UserBytes("Cy", {{1, 0x8000}});
  const std::string newQuestions = BlankQuestion{.text = "c", .created = kNow}.Bytes();
  const std::string newUsers = UserBytes("Ann", {{0, 1}});
  // This board's own question at record 0 and another board's at 1 leave; the one
  // at 2 moves to 0.
  const std::string oldNet =
      NetFile(NetQuestionLines("21:1/100#1", 0, "live", 1) + NetQuestionLines("21:1/200#4", 1, "live") +
              NetQuestionLines("21:1/200#5", 2, "live"));
  const std::string newNet =
      NetFile(NetQuestionLines("21:1/100#1", -1, "deleted") + NetQuestionLines("21:1/200#4", -1, "dropped") +
              NetQuestionLines("21:1/200#5", 0, "live"));
  for (bool withNet : {false, true}) {
    bool unfinished = false;  // a pass cut short after its commit, once at least
    const std::set<std::string>& files = withNet ? kDataFilesAndNet : kDataFiles;
    for (bool sticky : {false, true}) {
      int n = 1;
      for (;; ++n) {
        SCOPED_TRACE(testing::Message() << (withNet ? "with NET, " : "") << (sticky ? "crash" : "fault") << " at call "
                                        << n);
        NewCase();
        votingSettings.DeleteAfter = kWeek;
        Write("BALLOTRA.QST", oldQuestions);
        Write("BALLOTRA.USR", oldUsers);
        if (withNet) Write("BALLOTRA.NET", oldNet);
        fake.FailNth(n, kit::IoKind::kAny, sticky);
        PackFiles();
        bool hit = fake.FaultHit();
        fake.FailNth(0);
        std::string said = Output();
        bool failed = said.find("Unable to pack the data files") != std::string::npos;
        bool cutShort = said.find("Unable to finish packing") != std::string::npos;
        // Each failure the sysop is told of comes with its cause: the injected I/O error.
        const std::string why = fake.TakeProcessErrors();
        if (cutShort) {
          unfinished = true;
          EXPECT_TRUE(why.starts_with("Door: Unable to finish packing in " + fake.Dir() + ": ")) << why;
          EXPECT_TRUE(why.ends_with(": Input/output error; the next start finishes it\n")) << why;
        } else if (failed) {
          EXPECT_TRUE(why.starts_with("Door: Unable to pack the data files in " + fake.Dir() + ": ")) << why;
          EXPECT_TRUE(why.ends_with(": Input/output error\n")) << why;
        } else {
          EXPECT_EQ(why, "");
        }
        if (failed && !sticky) {
          // Before the commit nothing is replaced and nothing is left over.
          EXPECT_EQ(Read("BALLOTRA.QST"), oldQuestions);
          EXPECT_EQ(Read("BALLOTRA.USR"), oldUsers);
          EXPECT_EQ(Files(), files);
        }
        ASSERT_TRUE(FinishInterruptedPack());
        std::optional<std::string> q = Read("BALLOTRA.QST"), u = Read("BALLOTRA.USR"), net = Read("BALLOTRA.NET");
        ASSERT_TRUE(q && u);
        ASSERT_EQ(net.has_value(), withNet);
        bool old = *q == oldQuestions && *u == oldUsers && (!withNet || *net == oldNet);
        bool fresh = *q == newQuestions && *u == newUsers && (!withNet || *net == newNet);
        EXPECT_TRUE(old || fresh) << "questions " << q->size() << " bytes, users " << u->size() << " bytes"
                                  << (withNet ? ", net:\n" + *net : "");
        // A pass cut short while its marker was still empty has not committed:
        // the next start throws it away instead.
        if (!cutShort) {
          EXPECT_EQ(old, failed) << said;
        } else if (!sticky) {
          EXPECT_TRUE(fresh);
        }
        EXPECT_EQ(Files(), files);
        if (!hit) {
          EXPECT_EQ(said, kAllMessages);
          break;
        }
      }
      EXPECT_GT(n, withNet ? 10 : 8) << "the pass makes that many calls that can fail";
    }
    EXPECT_TRUE(unfinished) << "no fault came between the commit and the last rename";
  }
}

// The marker names the new files its commit covers; a marker of this door from
// before BALLOTRA.NET named exactly NQS and NUS.
TEST_F(PackTest, RecoveryFinishesACommittedPassAndDropsAnUncommittedOne) {
  struct Case {
    const char* what;
    const char* marker;  // nullptr: none
    // Per file (QST, USR, NET) as the pass left it: 'o' old only, 'p' old with its
    // new file beside it, 'f' the new file alone, 'r' renamed (the new content
    // under the old name), '-' neither.
    const char* left;
    const char* expect;  // per file: 'o' old, 'n' new, '-' none
  };
  const Case cases[] = {
      {"old marker, nothing renamed", "BALLOTRA.NQS BALLOTRA.NUS\r\n", "pp-", "nn-"},
      {"old marker, questions renamed", "BALLOTRA.NQS BALLOTRA.NUS\r\n", "rp-", "nn-"},
      {"old marker, both renamed", "BALLOTRA.NQS BALLOTRA.NUS\r\n", "rr-", "nn-"},
      {"all three, nothing renamed", "BALLOTRA.NQS BALLOTRA.NUS BALLOTRA.NNT\r\n", "ppp", "nnn"},
      {"all three, two renamed", "BALLOTRA.NQS BALLOTRA.NUS BALLOTRA.NNT\r\n", "rrp", "nnn"},
      {"all three, the first NET", "BALLOTRA.NQS BALLOTRA.NUS BALLOTRA.NNT\r\n", "ppf", "nnn"},
      {"questions and NET, a stray user file", "BALLOTRA.NQS BALLOTRA.NNT\r\n", "ppp", "non"},
      {"questions alone", "BALLOTRA.NQS\r\n", "po-", "no-"},
      {"questions alone, renamed", "BALLOTRA.NQS\r\n", "ro-", "no-"},
      {"not committed", nullptr, "ppp", "ooo"},
      {"not committed, NET alone written", nullptr, "oop", "ooo"},
      {"a marker killed before its line", "", "ppp", "ooo"},
      {"a marker cut short", "BALLOTRA.NQS BALLOTRA.N", "ppp", "ooo"},
  };
  struct Data {
    const char *name, *fresh, *tag;
  };
  const Data data[] = {{"BALLOTRA.QST", kNewQuestionFile, "q"},
                       {"BALLOTRA.USR", kNewUserFile, "u"},
                       {"BALLOTRA.NET", "BALLOTRA.NNT", "n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    std::set<std::string> expectFiles;
    for (int i = 0; i < 3; ++i) {
      const Data& d = data[i];
      char left = c.left[i];
      if (left == 'o' || left == 'p') Write(d.name, std::string("old ") + d.tag);
      if (left == 'p' || left == 'f') Write(d.fresh, std::string("new ") + d.tag);
      if (left == 'r') Write(d.name, std::string("new ") + d.tag);
      if (c.expect[i] != '-') expectFiles.insert(d.name);
    }
    if (c.marker) Write(kPackCommitFile, c.marker);
    EXPECT_TRUE(FinishInterruptedPack());
    for (int i = 0; i < 3; ++i) {
      const Data& d = data[i];
      std::optional<std::string> got = Read(d.name);
      if (c.expect[i] == '-')
        EXPECT_FALSE(got) << d.name;
      else
        EXPECT_EQ(got, std::string(c.expect[i] == 'n' ? "new " : "old ") + d.tag);
    }
    EXPECT_EQ(Files(), expectFiles);
    EXPECT_EQ(Output(), "");
  }
}

TEST_F(PackTest, AMarkerOfUnknownFilesIsNotGuessedAt) {
  for (const char* marker : {"BALLOTRA.NQS BALLOTRA.XYZ\r\n", "BALLOTRA.NQS BALLOTRA.NQS\r\n", " BALLOTRA.NQS\r\n"}) {
    SCOPED_TRACE(marker);
    NewCase();
    Write("BALLOTRA.QST", "old q");
    Write(kNewQuestionFile, "new q");
    Write(kPackCommitFile, marker);
    EXPECT_FALSE(FinishInterruptedPack());
    EXPECT_EQ(Output(), "\n\rUnable to finish the last packing of the data files.\n\r");
    EXPECT_TRUE(fake.TakeProcessErrors().find("BALLOTRA.PCK: names \"") != std::string::npos);
    EXPECT_EQ(Read("BALLOTRA.QST"), "old q");
    EXPECT_EQ(Read(kNewQuestionFile), "new q");
    EXPECT_EQ(Read(kPackCommitFile), marker);
  }
}

TEST_F(PackTest, RecoveryThatCannotRenameKeepsItsMarker) {
  Write("BALLOTRA.QST", "old q");
  Write("BALLOTRA.USR", "old u");
  Write(kNewQuestionFile, "new q");
  Write(kNewUserFile, "new u");
  Write(kPackCommitFile, "BALLOTRA.NQS BALLOTRA.NUS\r\n");
  fake.FailNth(2, kit::IoKind::kRename, /*sticky=*/true);
  EXPECT_FALSE(FinishInterruptedPack());
  EXPECT_EQ(Output(), "\n\rUnable to finish the last packing of the data files.\n\r");
  EXPECT_EQ(fake.TakeProcessErrors(), "Door: Unable to finish the last packing of the data files in " + fake.Dir() +
                                          ": rename BALLOTRA.NUS: Input/output error\n");
  EXPECT_TRUE(Read(kPackCommitFile));
  // A pass will not start over a marker it cannot resolve.
  PackFiles();
  EXPECT_EQ(Read("BALLOTRA.USR"), "old u");
  EXPECT_TRUE(Read(kPackCommitFile));
  fake.FailNth(0);
  EXPECT_TRUE(FinishInterruptedPack());
  EXPECT_EQ(Read("BALLOTRA.QST"), "new q");
  EXPECT_EQ(Read("BALLOTRA.USR"), "new u");
  EXPECT_EQ(Files(), kDataFiles);
}

// The network's import: its new files committed as a pack's, at any failing call.
TEST_F(PackTest, CommitNewFilesAtEveryFailingCall) {
  for (bool withUsers : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (withUsers ? "with users, " : "") << "crash at call " << n);
      NewCase();
      Write("BALLOTRA.QST", "old q");
      Write("BALLOTRA.USR", "old u");
      Write("BALLOTRA.NET", "old n");
      Write(kNewQuestionFile, "new q");
      if (withUsers) Write(kNewUserFile, "new u");
      Write("BALLOTRA.NNT", "new n");
      fake.FailNth(n, kit::IoKind::kAny, /*sticky=*/true);
      kit::Status committed = CommitNewFiles(withUsers, true);
      bool hit = fake.FaultHit();
      fake.FailNth(0);
      EXPECT_TRUE(committed || hit);  // the marker's removal may fail: the next start removes it
      ASSERT_TRUE(FinishInterruptedPack());
      std::string q = *Read("BALLOTRA.QST"), u = *Read("BALLOTRA.USR"), net = *Read("BALLOTRA.NET");
      bool old = q == "old q" && u == "old u" && net == "old n";
      bool fresh = q == "new q" && u == (withUsers ? "new u" : "old u") && net == "new n";
      EXPECT_TRUE(old || fresh) << q << ", " << u << ", " << net;
      EXPECT_TRUE(!committed || fresh);
      EXPECT_EQ(Files(), kDataFilesAndNet);
      if (!hit) break;
    }
  }
}

TEST_F(PackTest, ADamagedNetFileStopsThePass) {
  const std::string questions = BlankQuestion{.text = "Q", .flags = kDeleted, .created = kNow}.Bytes() +
                                BlankQuestion{.text = "R", .created = kNow}.Bytes();
  Write("BALLOTRA.QST", questions);
  Write("BALLOTRA.USR", UserBytes("Ann", {{1, 1}}));
  Write("BALLOTRA.NET", "BALLOTRA.NET 2\nend\n");
  PackFiles();
  EXPECT_EQ(Output(), std::string(kHeader) + "\n\rUnable to pack the data files; both are left as they were.\n\r");
  EXPECT_EQ(fake.TakeProcessErrors(), "Door: Unable to pack the data files in " + fake.Dir() +
                                          ": BALLOTRA.NET: line 1: version \"2\"; this door reads version 1\n");
  EXPECT_EQ(Read("BALLOTRA.QST"), questions);
  EXPECT_EQ(Read("BALLOTRA.NET"), "BALLOTRA.NET 2\nend\n");
  EXPECT_EQ(Files(), kDataFilesAndNet);
}

}  // namespace
