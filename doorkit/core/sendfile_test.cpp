/*
 * Runs the display of files and the paging of the sysop against a fake platform. A test puts files
 * in the fake, types the caller's keys ahead, makes the call and compares what reached the line
 * and the console. Taking the output also empties it, so each comparison sees only what came since
 * the last one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "doorkit/kit.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

class SendFileTest : public kit::KitTest {
 protected:
  void Write(const char* name, const std::string& bytes) { fake.PutFile(name, bytes); }
};

// The stored names differ in case from "menu", so the lookup has to ignore case.
TEST_F(SendFileTest, ExtensionFollowsTheTerminal) {
  Write("MENU.RIP", "rip");
  Write("menu.avt", "avatar");
  Write("Menu.Ans", "ansi");
  Write("MENU.ASC", "ascii");
  struct Case {
    bool rip, avatar, ansi;
    const char* shown;
  };
  // Each extension hangs on its own flag and RIP is tried first, which is why the last row shows
  // the RIP file with ANSI off.
  const Case cases[] = {{true, true, true, "rip"},
                        {false, true, true, "avatar"},
                        {false, false, true, "ansi"},
                        {false, false, false, "ascii"},
                        {true, false, false, "rip"}};
  for (const Case& c : cases) {
    kitControl.ripOn = c.rip;
    kitControl.avatarOn = c.avatar;
    kitControl.ansiOn = c.ansi;
    EXPECT_EQ(KitSendFile("menu"), 1);
    EXPECT_EQ(fake.TakeLineOutput(), c.shown);
  }
  // The last row left ANSI off, yet the file is shown: the flags are asked only for a name without
  // an extension.
  EXPECT_EQ(KitSendFile("menu.ans"), 1) << "a name with an extension is taken as it is";
  EXPECT_EQ(fake.TakeLineOutput(), "ansi");
}

TEST_F(SendFileTest, NothingToShow) {
  kitControl.ansiOn = true;
  Write("ONLY.ANS", "ansi");
  EXPECT_EQ(KitSendFile("NONE"), 0);
  kitControl.ansiOn = false;
  EXPECT_EQ(KitSendFile("ONLY"), 0) << "an ANSI file is not for a plain terminal";
  EXPECT_EQ(fake.TakeLineOutput(), "");
}

TEST_F(SendFileTest, ShownWhileAnotherNodeHoldsIt) {
  // Every node shows the same menu at once: a display file is never waited for.
  Write("MMENU.ASC", "the menu");
  fake.SetBusy("MMENU.ASC", true);
  EXPECT_EQ(KitSendFile("MMENU"), 1);
  EXPECT_EQ(fake.TakeLineOutput(), "the menu");
}

TEST_F(SendFileTest, CtrlZEndsTheText) {
  Write("ART.ASC", "picture\r\n\x1ASAUCE00 metadata");
  EXPECT_EQ(KitSendFile("ART"), 1);
  EXPECT_EQ(fake.TakeLineOutput(), "picture\r\n");
}

TEST_F(SendFileTest, PausesAfterEachScreenful) {
  kitControl.screenLength = 2;
  Write("LONG.ASC", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  // The erasing blanks must match the prompt's 17 characters, between two carriage returns.
  const std::string prompt = "Continue? [Y/n/=]\r                 \r";
  struct Case {
    const char* keys;
    std::string shown;
  };
  const Case cases[] = {
      {"\r"
       "y",
       "1\r\n2\r\n" + prompt + "3\r\n4\r\n" + prompt + "5\r\n6\r\n"},
      {"xn", "1\r\n2\r\n" + prompt},
      {"=", "1\r\n2\r\n" + prompt + "3\r\n4\r\n5\r\n6\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    fake.TypeOnLine(c.keys);
    EXPECT_EQ(KitSendFile("LONG"), 1);
    EXPECT_EQ(fake.TakeLineOutput(), c.shown);
    // A key left over would answer the next case's prompt.
    EXPECT_EQ(fake.KeysLeft(), 0u);
  }
  kitControl.pagePausing = false;
  EXPECT_EQ(KitSendFile("LONG"), 1);
  EXPECT_EQ(fake.TakeLineOutput(), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
}

TEST_F(SendFileTest, PromptInItsColourThenTheFormerOne) {
  kitControl.ansiOn = true;
  kitControl.screenLength = 1;
  kitControl.pagePromptColour = 0x0E;
  KitSetColour(0x02);
  // Drops the colour code just sent, so that the expected text starts with the file.
  fake.TakeLineOutput();
  Write("TWO.ASC", "a\r\nb\r\n");
  fake.TypeOnLine("Y");
  EXPECT_EQ(KitSendFile("TWO"), 1);
  // Going from 0x02 to 0x0E only adds brightness and a new foreground, so a short code does; going
  // back has to drop the brightness, which takes a reset and the full colour.
  EXPECT_EQ(fake.TakeLineOutput(), "a\r\n\033[1;33mContinue? [Y/n/=]\r                 \r\033[0;32;40mb\r\n");
}

// At rounds a fixed time down to midnight, 1,699,920,000, and adds the hour and minute, so 08:00
// is 28,800 seconds later.
class PageSysopTest : public SendFileTest {
 protected:
  // Paging hours 08:00 to 22:00; the fake's local clock is UTC.
  void At(int hour, int minute) { fake.SetNow(1'700'000'000 / 86400 * 86400 + hour * 3600 + minute * 60); }
};

TEST_F(PageSysopTest, BlankReasonCancels) {
  At(12, 0);
  fake.TypeOnLine("   \r");
  KitPageSysop();
  std::string shown = fake.TakeLineOutput();
  // The three typed spaces are echoed, and nothing follows the input: neither the apology nor a
  // page.
  EXPECT_EQ(shown, "\n\rWhy would you like to chat? (Blank line to cancel)\n\r   \n\r");
  EXPECT_EQ(fake.ConsoleOutput().find('\a'), std::string::npos);
}

TEST_F(PageSysopTest, OutsideTheHoursNobodyIsPaged) {
  // The first two are the edges: 07:59 is minute 479, one short of the start at 480, and 22:00 is
  // minute 1320, the excluded end.
  for (auto [hour, minute] : {std::pair{7, 59}, {22, 0}, {23, 30}}) {
    At(hour, minute);
    fake.TypeOnLine("hello\r");
    KitPageSysop();
    std::string shown = fake.TakeLineOutput();
    EXPECT_NE(shown.find("Sorry, the system operator is not available at this time."), std::string::npos);
    EXPECT_EQ(shown.find("Paging"), std::string::npos);
  }
  EXPECT_EQ(fake.ConsoleOutput().find('\a'), std::string::npos);
}

TEST_F(PageSysopTest, WithinTheHoursTheConsoleRingsEachSecond) {
  // The first minute that counts as inside the hours.
  At(8, 0);
  kitControl.pageDuration = 3;
  fake.TypeOnLine(std::string(70, 'w') + "\r");
  fake.TakeConsoleOutput();
  KitPageSysop();
  std::string shown = fake.TakeLineOutput();
  EXPECT_NE(shown.find(std::string(60, 'w') + "\n\r"), std::string::npos) << "the reason stops at 60";
  // One dot for each of the three seconds, as no chat begins to cut the wait short.
  EXPECT_NE(shown.find("Paging the system operator..."), std::string::npos);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << "the bell is for the sysop only";
  std::string console = fake.TakeConsoleOutput();
  EXPECT_EQ(std::count(console.begin(), console.end(), '\a'), 3);
}

}  // namespace
