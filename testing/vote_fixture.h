// What the voting, changing and managing tests share: the dialogue in-process on
// the fake platform, on question and user records from testing/record_bytes.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"
#include "testing/record_bytes.h"

namespace votetest {

// Declared here, not brought in by a using-directive, so that they hide the door's
// own names of the same spelling (kForced) in the tests.
using testrec::kAdd, testrec::kAdds, testrec::kDel, testrec::kForced, testrec::kMulti, testrec::kOneLine;
using testrec::kMark, testrec::Question, testrec::U16At, testrec::UserBytes;

// Stands for another node: runs once on a kernel pass after the dialogue has sent
// the text, while the caller is being asked (no file is held then).
struct OtherNode {
  std::string cue;
  std::function<void()> action;
  kit::FakePlatform* fake = nullptr;
};
inline OtherNode& TheOtherNode() {
  static OtherNode node;
  return node;
}
inline void OtherNodeHook() {
  OtherNode& node = TheOtherNode();
  if (node.action && node.fake->LineOutput().find(node.cue) != std::string::npos) {
    auto action = std::move(node.action);
    node.action = nullptr;
    action();
  }
}

class VotingTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    std::strcpy(kitControl.callerName, "Jane Doe");
    std::strcpy(kitControl.sysopName, "Sam Sysop");
    kitControl.securityLevel = 50;
    TheOtherNode() = OtherNode{};
    TheOtherNode().fake = &fake;
    kitControl.kernelHook = OtherNodeHook;
  }
  void TearDown() override { TheOtherNode() = OtherNode{}; }

  void WhenShown(const std::string& cue, std::function<void()> action) {
    TheOtherNode().cue = cue;
    TheOtherNode().action = std::move(action);
  }

  // The question file and the caller's user record (record 1, behind another
  // caller's), loaded as the session would.
  void Files(const std::vector<Question>& questions, const std::vector<std::pair<int, uint16_t>>& sets = {}) {
    std::string qst;
    for (const Question& q : questions) qst += q.Bytes();
    Write(kQuestionFile, qst);
    Write(kUserFile, UserBytes("Other Caller", {{0, 1}}) + UserBytes("Jane Doe", sets));
    std::strcpy(sessionState.LookupName, "Jane Doe");
    ASSERT_TRUE(LoadUserRecord());
    ASSERT_EQ(sessionState.UserRecordIndex, 1);
  }

  void Write(const char* name, const std::string& bytes) { fake.PutFile(name, bytes); }
  std::string Read(const char* name) { return fake.GetFile(name).value_or(""); }
  std::string QuestionBytes(int n) { return Read(kQuestionFile).substr(size_t(n) * 610, 610); }
  std::string SavedUser() { return Read(kUserFile).substr(836, 836); }

  // Runs a dialogue on the typed keys; false when it waited for more keys than typed.
  template <typename Dialogue>
  bool Run(Dialogue dialogue, const std::string& keys) {
    fake.TypeOnLine(keys);
    try {
      dialogue();
    } catch (const kit::ScriptEnded&) {
      return false;
    }
    EXPECT_EQ(fake.KeysLeft(), 0u) << "the dialogue ended before the script";
    return true;
  }

  // The bytes the kit sends for the pieces in turn, from the state in which the
  // dialogue started; a piece "\f" stands for a fresh screen. `before` replays what
  // came ahead of the pieces (a pick from the list) so that colours continue alike.
  template <typename Before>
  std::string Rendered(const std::vector<std::string>& pieces, Before before) {
    EXPECT_TRUE(fake.LineOutput().empty()) << "take the dialogue's output first";
    kitControl.currentAttribute = -1;
    before();
    for (const std::string& piece : pieces) {
      if (piece == "\f")
        SceneBreak();
      else
        KitPrintf("%s", piece.c_str());
    }
    std::string expected = fake.TakeLineOutput();
    EXPECT_EQ(fake.KeysLeft(), 0u);
    return expected;
  }
  std::string Rendered(const std::vector<std::string>& pieces) {
    return Rendered(pieces, [] {});
  }
};

}  // namespace votetest
