// Posting and deleting questions as callers and the sysop meet them: the real door
// from a DOOR.SYS, keys typed at its main menu, and the question file it leaves
// compared with records put together here from the published offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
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

using testrec::kAdd, testrec::kAdds, testrec::kAnon, testrec::kDel, testrec::kForced, testrec::kKeep, testrec::kMulti,
    testrec::kOneLine;
using testrec::Question;
constexpr size_t kCreated = 606;

// A question as stored: lines by line index, one vote on every answer when it has
// voters.
Question Stored(std::string text, std::vector<std::string> lines, int answerCount, uint8_t flags, std::string creator,
                uint16_t voters = 0) {
  return {.text = std::move(text),
          .lines = std::move(lines),
          .answerCount = answerCount,
          .votes = std::vector<uint16_t>(size_t(answerCount), voters ? 1 : 0),
          .voters = voters,
          .flags = flags,
          .creator = std::move(creator),
          .created = 1700000000};
}

int32_t CreatedOf(const std::string& record) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(record[kCreated + size_t(i)]);
  return int32_t(v);
}

// Runs one session of the caller: keys typed after the menu's A or D, then Q.
void Session(const TempDir& dir, const Caller& caller, char entry, const std::string& keys, const char* cue = "") {
  dir.Write("DOOR.SYS", harness::DoorSys(caller));
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type(std::string(1, entry));
  if (*cue) {
    ASSERT_TRUE(door.WaitFor(cue));
  }
  door.Type(keys);
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(ManageE2eTest, PostingInEachLayoutStoresTheExactRecord) {
  Caller sysop;
  sysop.name = "Sam Sysop";
  struct Case {
    const char* name;
    Caller caller;
    const char* config;
    const char* keys;
    Question stored;
  };
  // clang-format off
  const Case cases[] = {
      {"caller, one line an answer", {}, "", "Y1NBest pizza?\rMargherita\rFunghi\r\rYNY",
       Stored("Best pizza?", {"Margherita", "Funghi"}, 2, kMulti | kOneLine | kAdd, "Jane Doe")},
      {"caller, two lines, adding forced", {},
       "MultipleAnswers No\r\nAllowAnonymous No\r\nAnswerAdding Forced\r\nMultipleAdds Forced\r\n",
       "2Two lines?\rA first answer that runs over the line\rOther\r\r\rY",
       Stored("Two lines?", {"A first answer that runs over ", "the line", "Other", ""}, 2, kAdd | kAdds, "Jane Doe")},
      {"sysop is asked everything whatever the settings", sysop,
       "MultipleAnswers No\r\nAllowAnonymous No\r\nAnswerAdding Never\r\nMultipleAdds Never\r\n",
       "N1YYYEveryone must answer\rYes\rNo\r\rYYY",
       Stored("Everyone must answer", {"Yes", "No"}, 2, kOneLine | kAnon | kKeep | kForced | kAdd | kAdds, "Sam Sysop")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BALLOTRA.CFG", kNoExitDelay + c.config);
    const std::string existing = Stored("Old one", {"a", "b"}, 2, kOneLine, "Someone Else", 3).Bytes();
    dir.Write("BALLOTRA.QST", existing);
    int64_t before = harness::NowSeconds();
    Session(dir, c.caller, 'A', c.keys, "Add A Question");
    int64_t after = harness::NowSeconds();

    std::string file = dir.Read("BALLOTRA.QST").value_or("");
    ASSERT_EQ(file.size(), 2u * 610);
    EXPECT_EQ(file.substr(0, 610), existing);
    std::string added = file.substr(610);
    int32_t created = CreatedOf(added);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    Question expected = c.stored;
    expected.created = created;
    EXPECT_EQ(added, expected.Bytes());
  }
}

TEST(ManageE2eTest, FourHundredRecordsWithDeletedOnesRefuseAnother) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  std::string file;
  for (int i = 0; i < 400; ++i)
    file += Stored("Q" + std::to_string(i), {"a", "b"}, 2, uint8_t(kOneLine | (i < 399 ? kDel : 0)), "X").Bytes();
  dir.Write("BALLOTRA.QST", file);
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("A");
  ASSERT_TRUE(door.WaitFor("Add A Question"));
  door.Type("N1NOne too many\rA\rB\r\rNY");
  ASSERT_TRUE(door.WaitFor("Cannot add another question, BaLlOtRa is limited to 400 questions.\n\r"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), file);
}

// A caller deletes his own question after first saying N; the sysop then deletes
// another's, one without answers; neither touches the user file.
TEST(ManageE2eTest, CallerDeletesOnlyHisOwnAndTheSysopAny) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  const Question janes = Stored("Jane's question", {"a", "b"}, 2, kOneLine, "Jane Doe", 1);
  const Question sams = Stored("Sam's question", {"a", "b"}, 2, kOneLine, "Sam Sysop", 1);
  const Question empty = Stored("No answers yet", {}, 0, kOneLine, "Someone Else");
  dir.Write("BALLOTRA.QST", janes.Bytes() + sams.Bytes() + empty.Bytes());

  dir.Write("DOOR.SYS", harness::DoorSys({}));
  {
    Door door(dir);
    door.Start({"-NAD"});
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    door.Type("D");
    ASSERT_TRUE(door.WaitFor("Delete A Question"));
    ASSERT_TRUE(door.WaitFor("[Q]uit:"));
    std::string list = door.Take();
    EXPECT_NE(list.find("Jane's question"), std::string::npos);
    EXPECT_EQ(list.find("Sam's"), std::string::npos);
    EXPECT_EQ(list.find("No answers"), std::string::npos);
    door.Type("1");
    ASSERT_TRUE(door.WaitFor("[Y]es or [N]o? "));
    door.Type("N");
    ASSERT_TRUE(door.WaitFor("[Q]uit:"));
    EXPECT_EQ(dir.Read("BALLOTRA.QST"), janes.Bytes() + sams.Bytes() + empty.Bytes());
    door.Type("1");
    ASSERT_TRUE(door.WaitFor("[Y]es or [N]o? "));
    door.Type("Y");
    ASSERT_TRUE(door.WaitFor("Yes\n\r"));
    ASSERT_TRUE(door.WaitFor("You have not created any questions"));
    ASSERT_TRUE(door.WaitFor(kPause));
    door.Type("\r");
    ASSERT_TRUE(door.WaitFor(kMenuPrompt));
    door.Type("Q");
    EXPECT_EQ(door.Wait(), 0);
  }
  Question janesGone = janes;
  janesGone.flags |= kDel;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), janesGone.Bytes() + sams.Bytes() + empty.Bytes());
  const std::string users = dir.Read("BALLOTRA.USR").value_or("");

  Caller sysop;
  sysop.name = "Sam Sysop";
  Session(dir, sysop, 'D', "2YQ", "[Q]uit:");  // the sysop's list: Sam's, No answers yet
  Question emptyGone = empty;
  emptyGone.flags |= kDel;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), janesGone.Bytes() + sams.Bytes() + emptyGone.Bytes());
  std::string after = dir.Read("BALLOTRA.USR").value_or("");
  EXPECT_EQ(after.substr(0, users.size()), users) << "Jane's answer sets are untouched";
}

}  // namespace
