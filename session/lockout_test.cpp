/*
 * Runs CheckLockout against lists held by the fake platform and tells from its outcome whether the
 * caller was barred: an ExitCalled exception means locked out, a plain return means let in.
 * LockedOut also checks what the caller sees in either case, so the table rows need just a list, a
 * name and the expected answer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/state.h"
#include "doorkit/kit.h"
#include "session/lockout.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

// Each case on a fresh kit and platform (NewCase): a hang-up leaves the line gone.
class LockoutTest : public DoorTest {
 protected:
  void WriteList(const std::string& bytes) { fake.PutFile("BADUSERS.TXT", bytes); }
  // True when the caller was turned away.
  bool LockedOut(const char* name) {
    // Answers the pause that follows the lockout message; a caller who is let in leaves it unread.
    fake.TypeOnLine("\r");
    try {
      CheckLockout(name);
    } catch (const kit::ExitCalled& e) {
      EXPECT_EQ(e.code, 10);
      EXPECT_EQ(fake.HangUps(), 1);
      std::string shown = fake.TakeLineOutput();
      EXPECT_NE(shown.find("You have been locked out of BaLlOtRa!\n\r\n"), std::string::npos);
      EXPECT_NE(shown.find("Press [ENTER] to continue."), std::string::npos);
      return true;
    }
    EXPECT_EQ(fake.TakeLineOutput(), "") << "a caller let in sees nothing";
    return false;
  }
};

TEST_F(LockoutTest, ListedNamesInAnyForm) {
  // The reader hands out pieces of at most 80 characters, so the x's are one entry and Bad Guy the
  // next, though both stand on one line.
  const std::string longLine = std::string(80, 'x') + "Bad Guy\r\n";
  struct Case {
    const char* what;
    std::string list;
    std::string name;
    bool locked;
  };
  // clang-format off
  const Case cases[] = {
      {"other capitals", "Someone\r\nbAD gUY\r\n", "Bad Guy", true},
      {"surrounding spaces", "   Bad Guy  \r\n", "Bad Guy", true},
      {"inner spaces differ", "Bad  Guy\r\n", "Bad Guy", false},
      {"tab is not trimmed", "\tBad Guy\r\n", "Bad Guy", false},
      {"last line without line end", "Someone\r\nBad Guy", "Bad Guy", true},
      {"Ctrl-Z ends the list", "Someone\r\n\x1A" "Bad Guy\r\n", "Bad Guy", false},
      {"Ctrl-Z after the last name", "Bad Guy\r\n\x1A", "Bad Guy", true},
      {"LF line ends", "a\nBad Guy\nb\n", "Bad Guy", true},
      {"name from column 81", longLine, "Bad Guy", true},
      {"the first 80 of a long line", longLine, std::string(80, 'x'), true},
      {"only a to z ignore case", "\x8E" "ke\r\n", "\x84" "ke", false},
      {"empty line locks out an empty name", "Someone\r\n\r\n", "", true},
      {"empty line spares a named caller", "\r\n\r\n", "Bad Guy", false},
      {"prefix of a name", "Bad\r\n", "Bad Guy", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewCase();
    // Written after NewCase, so that the list is on the platform this row reads.
    WriteList(c.list);
    EXPECT_EQ(LockedOut(c.name.c_str()), c.locked);
  }
}

TEST_F(LockoutTest, NoListOrAListHeldTooLongLetsEveryoneIn) {
  EXPECT_FALSE(LockedOut("Bad Guy"));
  WriteList("Bad Guy\r\n");
  // The name is listed now, so what lets the caller in is that the file cannot be opened.
  fake.SetBusy("BADUSERS.TXT", true);
  EXPECT_FALSE(LockedOut("Bad Guy"));
}

}  // namespace
