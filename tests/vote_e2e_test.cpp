// Voting and changing answers as a caller meets them: the real door started from a
// DOOR.SYS, keys typed on its line, and the data files it leaves compared byte by
// byte with records put together here from the published offsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::TempDir;

constexpr char kMenuPrompt[] = "Enter yer choice >";
constexpr char kAnswerPrompt[] = "Enter answer number";
constexpr char kPause[] = "Press [ENTER] to continue.";
constexpr uint8_t kAdd = 0x01, kMulti = 0x02, kOneLine = 0x10;

struct Question {
  std::string text;
  std::vector<std::string> lines;  // by line index
  int answerCount;
  std::vector<uint16_t> votes;
  uint16_t voters;
  uint8_t flags;
  std::string creator = "Sam Sysop";
  int32_t created = 1700000000;

  std::string Bytes() const {
    std::string b(610, '\0');
    b.replace(0, text.size(), text);
    for (size_t k = 0; k < lines.size(); ++k) b.replace(71 + 31 * k, lines[k].size(), lines[k]);
    b[536] = char(answerCount);
    for (size_t i = 0; i < votes.size(); ++i) {
      b[537 + 2 * i] = char(votes[i] & 0xFF);
      b[538 + 2 * i] = char(votes[i] >> 8);
    }
    b[567] = char(voters & 0xFF);
    b[568] = char(voters >> 8);
    b[569] = char(flags);
    b.replace(570, creator.size(), creator);
    for (int i = 0; i < 4; ++i) b[606 + i] = char(uint32_t(created) >> (8 * i));
    return b;
  }
};

std::string User(const std::string& name, const std::vector<std::pair<int, uint16_t>>& sets) {
  std::string b(836, '\0');
  b.replace(0, name.size(), name);
  for (auto [q, set] : sets) {
    b[36 + 2 * q] = char(set & 0xFF);
    b[37 + 2 * q] = char(set >> 8);
  }
  return b;
}

Question Colours() { return {"Best colour?", {"Red", "Green", "Blue"}, 3, {4, 2, 1}, 7, kOneLine}; }
Question Pets() { return {"Cats or dogs?", {"Cats", "which purr", "Dogs", ""}, 2, {3, 5}, 8, kMulti}; }

// The record of the named caller in the user file, or "" when there is none.
std::string UserOf(const TempDir& dir, const std::string& name) {
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  for (size_t at = 0; at + 836 <= users.size(); at += 836)
    if (users.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0) return users.substr(at, 836);
  return "";
}

// Each node has its drop file in a directory of its own and shares the data files.
void DropFileFor(const TempDir& dir, const std::string& node, const Caller& caller) {
  std::filesystem::create_directory(dir.PathOf(node));
  dir.Write(node + "/DOOR.SYS", harness::DoorSys(caller));
}

TEST(VoteE2eTest, RoadOfOneVote) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  dir.Write("BALLOTRA.USR", User("Other Caller", {{0, 1}, {1, 2}}) + User("Jane Doe", {}));
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("V");
  ASSERT_TRUE(door.WaitFor("Best colour?"));
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("2\r");
  ASSERT_TRUE(door.WaitFor("PEOPLE WHO VOTED"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Cats or dogs?"));
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("S\r");
  ASSERT_TRUE(door.WaitFor("You have voted on all the questions"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("You have voted on 1 question(s)"), std::string::npos);

  Question voted = Colours();
  voted.votes = {4, 3, 1};
  voted.voters = 8;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), voted.Bytes() + Pets().Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), User("Other Caller", {{0, 1}, {1, 2}}) + User("Jane Doe", {{0, 0x0002}}));
}

TEST(VoteE2eTest, PickListAndChangingAnswers) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  Door door(dir);
  door.Start({"-NAD"});
  // I: the second question from the list, answers 1 and 2 ticked, Done.
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("I");
  ASSERT_TRUE(door.WaitFor("Vote On A Question"));
  door.Type("2");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("1\r");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("2\r");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("D\r");
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Vote On A Question"));
  door.Type("Q");
  // C: untick answer 1 of it, Done; then withdraw the vote.
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("C");
  ASSERT_TRUE(door.WaitFor("Change A Vote"));
  door.Type("1");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("1\r");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("D\r");
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Change A Vote"));
  door.Take();
  door.Type("1");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("M\r");
  ASSERT_TRUE(door.WaitFor("set it as unanswered?"));
  door.Type("y");
  ASSERT_TRUE(door.WaitFor("There are no questions that you have voted on"));
  ASSERT_TRUE(door.WaitFor(kPause));
  EXPECT_EQ(door.Take().find("PEOPLE WHO VOTED"), std::string::npos) << "no results after a withdrawal";
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.Sent().find("You have voted on 3 question(s)"), std::string::npos);

  // Voted {1, 2}: 4 and 6 of 9; changed to {2}: 3 and 6; withdrawn: 3 and 5 of 8.
  Question pets = Pets();
  pets.votes = {3, 5};
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), Colours().Bytes() + pets.Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), User("Jane Doe", {}));
}

TEST(VoteE2eTest, ForcedVoteUnderFnqCannotBeLeft) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  Door door(dir);
  door.Start({"-NAD", "-FNQ"});
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  ASSERT_TRUE(door.WaitFor(": "));
  EXPECT_EQ(door.Take().find("[Q]uit"), std::string::npos);
  door.Type("Q\r");
  ASSERT_TRUE(door.WaitFor("That is not a valid response"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("3\r");
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kPause));  // after the end of the walk
  door.Type("\r");
  EXPECT_EQ(door.Wait(), 10);
  Question voted = Colours();
  voted.votes = {4, 2, 2};
  voted.voters = 8;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), voted.Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), User("Jane Doe", {{0, 0x0004}}));
}

TEST(VoteE2eTest, CarrierLostWhileTickingSavesOnlyRecordedVotes) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.QST", Colours().Bytes() + Pets().Bytes());
  Door door(dir);
  door.Start({"-NAD"});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("V");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("1\r");
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Cats or dogs?"));
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.Type("2\r");
  ASSERT_TRUE(door.WaitFor("Dogs"));
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt));
  door.CloseLine();
  EXPECT_EQ(door.Wait(), 1);

  Question voted = Colours();
  voted.votes = {5, 2, 1};
  voted.voters = 8;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), voted.Bytes() + Pets().Bytes());
  EXPECT_EQ(dir.Read("BALLOTRA.USR"), User("Jane Doe", {{0, 0x0001}}));
}

// Two nodes at the same question at once: each vote is counted on the record as
// the other left it.
TEST(VoteE2eTest, TwoNodesVotingAtOnceKeepBothVotes) {
  TempDir dir;
  dir.Write("BALLOTRA.QST", Colours().Bytes());
  DropFileFor(dir, "NODE1", {.name = "Ann One", .node = 1});
  DropFileFor(dir, "NODE2", {.name = "Bob Two", .node = 2});
  Door one(dir), two(dir);
  one.Start({"-NAD", "-N1", "-P" + dir.PathOf("NODE1")});
  two.Start({"-NAD", "-N2", "-P" + dir.PathOf("NODE2")});
  for (Door* door : {&one, &two}) {
    ASSERT_TRUE(door->WaitFor(kMenuPrompt));
    door->Type("V");
    ASSERT_TRUE(door->WaitFor(kAnswerPrompt));
  }
  // Both screens were drawn from the same record; both answers go in together.
  one.Type("1\r", 0);
  two.Type("3\r", 0);
  for (Door* door : {&one, &two}) {
    ASSERT_TRUE(door->WaitFor(kPause));
    door->Type("\r");
    ASSERT_TRUE(door->WaitFor(kPause));
    door->Type("\r");
    ASSERT_TRUE(door->WaitFor(kMenuPrompt));
    door->Type("Q");
    EXPECT_EQ(door->Wait(), 0);
  }
  Question voted = Colours();
  voted.votes = {5, 2, 2};
  voted.voters = 9;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), voted.Bytes());
  EXPECT_EQ(UserOf(dir, "Ann One"), User("Ann One", {{0, 0x0001}}));
  EXPECT_EQ(UserOf(dir, "Bob Two"), User("Bob Two", {{0, 0x0004}}));
}

// Two nodes add to a question with room for one more answer: the second is told
// that it is full and goes back to the menu, its answer neither stored nor voted.
TEST(VoteE2eTest, SecondNodeFindsTheQuestionFull) {
  Question q{"Fourteen so far", {}, 14, {}, 14, kOneLine | kAdd};
  for (int i = 0; i < 14; ++i) {
    q.lines.push_back("Answer " + std::to_string(i + 1));
    q.votes.push_back(1);
  }
  TempDir dir;
  dir.Write("BALLOTRA.QST", q.Bytes());
  DropFileFor(dir, "NODE1", {.name = "Ann One", .node = 1});
  DropFileFor(dir, "NODE2", {.name = "Bob Two", .node = 2});
  Door one(dir), two(dir);
  one.Start({"-NAD", "-N1", "-P" + dir.PathOf("NODE1")});
  two.Start({"-NAD", "-N2", "-P" + dir.PathOf("NODE2")});
  for (Door* door : {&one, &two}) {
    ASSERT_TRUE(door->WaitFor(kMenuPrompt));
    door->Type("V");
    ASSERT_TRUE(door->WaitFor("[A]dd your own response"));
    door->Type("A\r");
    ASSERT_TRUE(door->WaitFor("Please enter your new answer"));
  }
  one.Type("Mine\r");
  ASSERT_TRUE(one.WaitFor("PEOPLE WHO VOTED"));
  two.Type("Theirs\r");
  ASSERT_TRUE(two.WaitFor("Sorry, this question already has the maximum number of answers"));
  ASSERT_TRUE(two.WaitFor(kPause));
  two.Type("\r");
  ASSERT_TRUE(two.WaitFor(kMenuPrompt));
  two.Type("Q");
  EXPECT_EQ(two.Wait(), 0);
  ASSERT_TRUE(one.WaitFor(kPause));
  one.Type("\r\r");
  ASSERT_TRUE(one.WaitFor(kMenuPrompt));
  one.Type("Q");
  EXPECT_EQ(one.Wait(), 0);

  q.lines.push_back("Mine");
  q.votes.push_back(1);
  q.answerCount = 15;
  q.voters = 15;
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), q.Bytes());
  EXPECT_EQ(UserOf(dir, "Ann One"), User("Ann One", {{0, 0x8000 | 0x4000}}));
  EXPECT_EQ(UserOf(dir, "Bob Two"), User("Bob Two", {}));
}

}  // namespace
