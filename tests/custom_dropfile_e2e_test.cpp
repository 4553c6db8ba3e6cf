// A BBS whose drop file the door knows no format of: the sysop describes it in
// BALLOTRA.CFG, and the real binary takes the caller from it.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace {

using harness::Door;
using harness::kMenuPrompt;
using harness::Line;
using harness::TempDir;

TEST(CustomDropFileE2eTest, CallerFromTheDescribedFilePostsAndVotes) {
  TempDir dir;
  // A DOOR.SYS of another caller beside it: the custom file replaces the search.
  dir.Write("DOOR.SYS", harness::DoorSys({.name = "Jane Doe"}));
  dir.Write("BALLOTRA.CFG",
            "ExitDelay 0\r\n"
            "CustomFileName callinfo.cus\r\n"
            "CustomFileLine ComPort\r\n"
            "CustomFileLine UserFirstName\r\n"
            "CustomFileLine UserLastName\r\n"
            "CustomFileLine Ignore\r\n"
            "CustomFileLine Security\r\n"
            "CustomFileLine ANSI\r\n");
  // Upper-case names as old BBSes write them, a password line to skip, no time line.
  dir.Write("CALLINFO.CUS", "1\r\nJOHN\r\no'brien-SMITH\r\nsecret\r\n20\r\nNo\r\n");
  Door door(dir);
  door.Start({"-NAD"}, Line::kPipe);
  ASSERT_TRUE(door.WaitFor("Time Left: 60 mins"));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("A");
  ASSERT_TRUE(door.WaitFor("Add A Question"));
  door.Type("N1NBest pizza?\rMargherita\rFunghi\r\rYNY");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("V");
  ASSERT_TRUE(door.WaitFor("Enter answer number"));
  door.Type("1\r");
  ASSERT_TRUE(door.WaitFor("Question created by John O'brien-Smith on "));
  door.Type("\r\r");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Type("Q");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Sent().find("\033["), std::string::npos) << "the file's ANSI line said No";
  EXPECT_EQ(door.Sent().find("Jane Doe"), std::string::npos);
  std::string users = dir.Read("BALLOTRA.USR").value_or("");
  EXPECT_EQ(users.substr(0, users.find('\0')), "John O'brien-Smith");
}

}  // namespace
