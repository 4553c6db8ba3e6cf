#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/state.h"
#include "doorkit/kit.h"
#include "session/session_flow.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

class SessionFlowTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    kitControl.securityLevel = 20;
    sessionState.SavedSecurity = 20;
    std::strcpy(kitControl.callerName, "Jane Doe");
    std::strcpy(kitControl.sysopName, "Sam Sysop");
  }
  // The session until Q at the menu; what the caller saw.
  std::string Run() {
    fake.TypeOnLine("Q");
    try {
      RunSession();
    } catch (const kit::ExitCalled& e) {
      EXPECT_EQ(e.code, 0);
    }
    return fake.TakeLineOutput();
  }
};

TEST_F(SessionFlowTest, PagingHoursDecideThePageEntry) {
  struct Case {
    int start, end, hour, minute;
    bool shown;
  };
  const Case cases[] = {
      {8 * 60, 22 * 60, 8, 0, true},    {8 * 60, 22 * 60, 7, 59, false}, {8 * 60, 22 * 60, 21, 59, true},
      {8 * 60, 22 * 60, 22, 0, false},  {22 * 60, 2 * 60, 23, 0, false}, {22 * 60, 2 * 60, 1, 0, false},
      {12 * 60, 12 * 60, 12, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " at " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    NewCase();
    kitControl.pagingStart = int16_t(c.start);
    kitControl.pagingEnd = int16_t(c.end);
    fake.SetNow(1'700'000'000 / 86400 * 86400 + c.hour * 3600 + c.minute * 60);  // the fake's local time is UTC
    EXPECT_EQ(Run().find("Page system operator") != std::string::npos, c.shown);
  }
}

TEST_F(SessionFlowTest, SysopRightsAndTheAddLevel) {
  votingSettings.AnswerAdding = kNever;
  votingSettings.MultipleAdds = kForced;
  votingSettings.AllowAnonymous = 0;
  votingSettings.MultipleAnswers = 0;
  votingSettings.AddSecurity = 100;
  votingSettings.SysopSecurity = 20;
  Run();
  EXPECT_EQ(votingSettings.AnswerAdding, kOptional);
  EXPECT_EQ(votingSettings.MultipleAdds, kOptional);
  EXPECT_EQ(votingSettings.NoSameAnswer, 0);
  EXPECT_EQ(votingSettings.AllowAnonymous, 1);
  EXPECT_EQ(votingSettings.MultipleAnswers, 1);
  EXPECT_EQ(votingSettings.ViewUnanswered, kFilterVoted | kFilterUnvoted);
  EXPECT_EQ(votingSettings.AllowAdd, 1) << "the sysop may always post";

  NewCase();
  votingSettings.AddSecurity = 21;
  std::string shown = Run();
  EXPECT_EQ(votingSettings.AllowAdd, 0);
  EXPECT_EQ(votingSettings.ViewUnanswered, kFilterVoted);
  EXPECT_EQ(shown.find("Add a new question"), std::string::npos);
}

TEST_F(SessionFlowTest, ExitGivesBackTheCallersOwnLevel) {
  kitControl.securityLevel = 200;  // -S200
  Run();
  EXPECT_EQ(kitControl.securityLevel, 20);
}

}  // namespace
