#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

class PromptsTest : public DoorTest {};

TEST_F(PromptsTest, SceneBreakOnPlainAndRipTerminals) {
  SceneBreak();
  std::string plain = fake.TakeLineOutput();
  ASSERT_EQ(plain.substr(0, 3), "\n\n\r");
  EXPECT_NE(plain.find('\f', 3), std::string::npos);
  EXPECT_EQ(plain.find("|#|#|#"), std::string::npos);

  kitControl.ripOn = true;
  SceneBreak();
  std::string rip = fake.TakeLineOutput();
  EXPECT_TRUE(kitControl.ripOn);
  // RIP reset with its form feed, the scene's end, then a plain clear.
  size_t reset = rip.find("!|*");
  size_t firstFeed = rip.find('\f');
  size_t end = rip.find("|#|#|#\n\r");
  size_t secondFeed = rip.find('\f', end);
  ASSERT_NE(reset, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(reset, firstFeed);
  EXPECT_LT(firstFeed, end);
  ASSERT_NE(secondFeed, std::string::npos);
  EXPECT_EQ(rip.find("!|*", end), std::string::npos);
  EXPECT_EQ(rip.find("\n\n\r"), std::string::npos);
}

TEST_F(PromptsTest, PressEnterPauseWaitsForCrOrLf) {
  for (const char* end : {"\r", "\n"}) {
    fake.TypeOnLine(std::string("YN\033 x") + end + "Q");
    PressEnterPause();
    EXPECT_EQ(fake.KeysLeft(), 1u) << "the pause must stop at the first CR or LF";
    std::string shown = fake.TakeLineOutput();
    EXPECT_NE(shown.find("Press [ENTER] to continue."), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 2), "\n\r");
    EXPECT_EQ(shown.find_first_of("YNxQ", shown.find("continue.") + 9), std::string::npos) << "no key is echoed";
    EXPECT_EQ(KitGetKey(true), 'Q');
  }
}

TEST_F(PromptsTest, SchemesPickTheirForm) {
  const SchemeText text{"def %d", "tnw %d"};
  EXPECT_STREQ(Pick(text), "def %d");
  Say(text, 7);
  votingSettings.ColorScheme = 1;
  EXPECT_STREQ(Pick(text), "tnw %d");
  Say(text, 8);
  EXPECT_EQ(fake.TakeLineOutput(), "def 7tnw 8");

  kitControl.ansiOn = true;  // on a plain terminal both forms look alike
  fake.TypeOnLine("\r");
  PressEnterPause();
  std::string shown = fake.TakeLineOutput();
  EXPECT_EQ(shown.find("Press [ENTER]"), std::string::npos);
  EXPECT_NE(shown.find("ENTER"), std::string::npos);
  EXPECT_NE(shown.find("to continue"), std::string::npos);
}

TEST_F(PromptsTest, IsSysopByLevelOrExactName) {
  struct Row {
    uint16_t level;
    uint16_t sysopSecurity;
    const char* caller;
    const char* sysop;
    bool sysopExpected;
  };
  // clang-format off
  const Row rows[] = {
      {32767, 32767, "Jane", "Sam", true},  {32766, 32767, "Jane", "Sam", false},
      {65535, 32767, "Jane", "Sam", true},  {100, 100, "Jane", "Sam", true},
      {10, 100, "Sam Sysop", "Sam Sysop", true}, {10, 100, "sam sysop", "Sam Sysop", false},
      {10, 100, "Sam Sysop ", "Sam Sysop", false}, {0, 0, "Jane", "Sam", true},
      {10, 100, "", "", false},
  };
  // clang-format on
  for (const Row& row : rows) {
    kitControl.securityLevel = row.level;
    votingSettings.SysopSecurity = row.sysopSecurity;
    std::strcpy(kitControl.callerName, row.caller);
    std::strcpy(kitControl.sysopName, row.sysop);
    EXPECT_EQ(IsSysop(), row.sysopExpected) << row.level << " " << row.caller;
  }
}

}  // namespace
