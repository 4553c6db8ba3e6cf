// Results as a caller meets them: the real binary, question and user files put
// together from the published offsets, keys typed from the main menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/record_bytes.h"
#include "tests/harness.h"

namespace {

using harness::Caller;
using harness::Door;
using harness::kMenuPrompt;
using harness::kNoExitDelay;
using harness::TempDir;
using testrec::kOneLine;
using testrec::Question;
using testrec::UserBytes;

std::string Pad(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// Jane voted on the first; the second is her own with no votes yet; the third is
// someone else's and she has not voted on it, so by default she may not see it.
// One line an answer, each created Tue Nov 14 22:13:20 2023 UTC.
const std::string kQuestions = Question{.text = "Favourite season?",
                                        .lines = {"Spring", "Summer", "Autumn", "Winter"},
                                        .answerCount = 4,
                                        .votes = {3, 5, 0, 2},
                                        .voters = 10,
                                        .flags = kOneLine,
                                        .creator = "Someone Else",
                                        .created = 1700000000}
                                   .Bytes() +
                               Question{.text = "My own question",
                                        .lines = {"Yes", "No"},
                                        .answerCount = 2,
                                        .votes = {0, 0},
                                        .voters = 0,
                                        .flags = kOneLine,
                                        .creator = "Jane Doe",
                                        .created = 1700000000}
                                   .Bytes() +
                               Question{.text = "Not for Jane yet",
                                        .lines = {"Yes", "No"},
                                        .answerCount = 2,
                                        .votes = {1, 0},
                                        .voters = 1,
                                        .flags = kOneLine,
                                        .creator = "Someone Else",
                                        .created = 1700000000}
                                   .Bytes();

TEST(ResultsE2eTest, CallerWalksThroughTheResultsOfAllQuestions) {
  TempDir dir;
  dir.Write("BALLOTRA.CFG", kNoExitDelay);
  Caller plain;
  plain.graphics = "NG";
  dir.Write("DOOR.SYS", harness::DoorSys(plain));
  dir.Write("BALLOTRA.QST", kQuestions);
  dir.Write("BALLOTRA.USR", UserBytes("Jane Doe", {{0, 0x0002}}));
  Door door(dir);
  door.Start({"-NAD"}, harness::Line::kPipe, {{"TZ", "UTC"}});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("R");
  ASSERT_TRUE(door.WaitFor("to stop :"));
  std::string sent = door.Take();
  const std::string dashes(79, '-');
  const std::string screen =
      "\n\n\r\fFavourite season?\n\r"
      "Question created by Someone Else on Tue Nov 14 22:13:20 2023\n\n\r"
      "Response                        Votes  Percent  Graph\n\r" +
      dashes + "\n\r" + Pad("Spring") + "  3       30%     " + std::string(18, '=') + "\n\r" + Pad("Summer") +
      "  5       50%     " + std::string(31, '=') + "\n\r" + Pad("Autumn") + "  0        0%     \n\r" + Pad("Winter") +
      "  2       20%     " + std::string(12, '=') + "\n\r" + dashes +
      "\n\r"
      "              PEOPLE WHO VOTED: 10\n\r"
      "Press [ENTER] to continue or [S] to stop :";
  ASSERT_GE(sent.size(), screen.size());
  EXPECT_EQ(sent.substr(sent.size() - screen.size()), screen);

  door.Type("\r");
  ASSERT_TRUE(
      door.WaitFor("\fMy own question\n\n\rNobody has voted on this question yet.\n\n\rPress [ENTER] to continue."));
  door.Type("\r");
  ASSERT_TRUE(
      door.WaitFor("\n\n\rThere are no more questions that you have voted on.\n\n\rPress [ENTER] to continue."));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("Not for Jane yet"), std::string::npos);
  EXPECT_EQ(dir.Read("BALLOTRA.QST"), kQuestions) << "looking changes no question";
}

TEST(ResultsE2eTest, ViewUnansweredShowsEveryQuestionAndSStopsTheWalk) {
  TempDir dir;
  dir.Write("DOOR.SYS", harness::DoorSys({}));
  dir.Write("BALLOTRA.CFG", kNoExitDelay + "ViewUnanswered Yes\r\nViewOwnResults No\r\n");
  dir.Write("BALLOTRA.QST", kQuestions);
  dir.Write("BALLOTRA.USR", UserBytes("Jane Doe", {{0, 0x0002}}));
  Door door(dir);
  door.Start({"-NAD"}, harness::Line::kPipe, {{"TZ", "UTC"}});
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("R");
  ASSERT_TRUE(door.WaitFor("Favourite season?"));
  // An ANSI caller gets line-drawing rules and half-block bars.
  ASSERT_TRUE(door.WaitFor(std::string(79, '\xC4')));
  ASSERT_TRUE(door.WaitFor(std::string(31, '\xDC')));
  ASSERT_TRUE(door.WaitFor("stop "));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Nobody has voted on this question yet"));
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor("Not for Jane yet"));
  ASSERT_TRUE(door.WaitFor("stop "));
  door.Type("s");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  EXPECT_EQ(door.Take().find("no more questions"), std::string::npos);
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
