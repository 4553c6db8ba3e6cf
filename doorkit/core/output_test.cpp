#include <gtest/gtest.h>

#include <string>

#include "doorkit/kit.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

class OutputTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kitControl.ansiOn = true;
  }
};

TEST_F(OutputTest, PrintfDescriptions) {
  struct Case {
    const char* text;  // printed through "%s", so a backtick in an argument counts
    const char* line;
  } cases[] = {
      {"Hello\n\r", "Hello\n\r"},
      {"``Hi", "\033[0;37;40mHi"},  // empty description: white
      {"abc`", "abc"},              // lone delimiter at the end
      {"`red", "\033[0;31;40m"},    // left open: applied, nothing after
      {"ab`red`", "ab\033[0;31;40m"},
      {"`bright red`A`bright red`B", "\033[0;1;31;40mAB"},
      {"Name: Jo`red`e!", "Name: Jo\033[0;31;40me!"},
      {"`green`x`", "\033[0;32;40mx"},
  };
  for (const Case& c : cases) {
    kit::ResetKitState();
    kitControl.initialised = true;
    kitControl.ansiOn = true;
    fake.TakeLineOutput();
    KitPrintf("%s", c.text);
    EXPECT_EQ(fake.TakeLineOutput(), c.line) << c.text;
  }
}

TEST_F(OutputTest, PlainTerminalShowsOnlyTheText) {
  kitControl.ansiOn = false;
  KitPrintf("`bright red`Hello");
  EXPECT_EQ(fake.LineOutput(), "Hello");
}

TEST_F(OutputTest, PrefixTakesTheNextByteAsAttribute) {
  kitControl.colourPrefix = '^';
  KitPrintf(
      "a^\x0C"
      "b^");
  EXPECT_EQ(fake.TakeLineOutput(), "a\033[0;1;31;40mb");
  kitControl.colourDelimiter = 0;
  kitControl.colourPrefix = 0;
  KitPrintf("`red`^");
  EXPECT_EQ(fake.TakeLineOutput(), "`red`^");
}

TEST_F(OutputTest, LongTextIsCutAt511) {
  std::string text(600, 'x');
  KitPrintf("%s", text.c_str());
  EXPECT_EQ(fake.LineOutput(), std::string(511, 'x'));
}

TEST_F(OutputTest, LocalScreenMirrorsAndLocalSessionSendsNothingToALine) {
  KitPrintf("`bright`Hi");
  EXPECT_EQ(fake.TakeLineOutput(), "\033[0;1;37;40mHi");
  EXPECT_EQ(fake.TakeConsoleOutput(), "\033[0;1;37;40mHi");
  KitDisplay("quiet", 5, false);
  EXPECT_EQ(fake.TakeLineOutput(), "quiet");
  EXPECT_EQ(fake.TakeConsoleOutput(), "");

  fake.AttachLine(kit::LineKind::kNone, -1);
  KitPuts("local\n\r");
  EXPECT_EQ(fake.TakeLineOutput(), "");
  EXPECT_EQ(fake.TakeConsoleOutput(), "local\n\r");
}

// What each caller's terminal gets for a cleared screen: a form feed, and after
// it ESC[2J ESC[H for an ANSI terminal, which may take the form feed for a line
// feed. AVATAR has the form feed as its own clear and may know no ANSI. The
// console gets the form feed alone (its terminal's translation is its own), and
// the colour goes out again in full on both.
TEST_F(OutputTest, ClearScreenForEachTerminal) {
  struct Case {
    const char* name;
    bool ansi, avatar, rip;
    const char* line;
  } cases[] = {
      {"plain", false, false, false, "\f"},
      {"ANSI", true, false, false, "\f\033[2J\033[H\033[0;1;32;40m"},
      {"AVATAR", true, true, false, "\f\x16\x01\x0A"},
      {"RIP", true, false, true, "!|*!|w0000270M12\f\033[2J\033[H\033[0;1;32;40m"},
  };
  for (const Case& c : cases) {
    NewCase();
    kitControl.ansiOn = c.ansi;
    kitControl.avatarOn = c.avatar;
    kitControl.ripOn = c.rip;
    kitControl.currentAttribute = 0x0A;
    KitClearScreen();
    EXPECT_EQ(fake.TakeLineOutput(), c.line) << c.name;
    EXPECT_EQ(fake.TakeConsoleOutput(), c.ansi ? "\f\033[0;1;32;40m" : "\f") << c.name;
    if (c.ansi) {
      EXPECT_EQ(kitControl.currentAttribute, 0x0A) << c.name;
    }
  }

  NewCase();
  kitControl.ansiOn = true;
  KitClearScreen();  // colour unknown: nothing to re-send
  EXPECT_EQ(fake.TakeLineOutput(), "\f\033[2J\033[H");
}

TEST_F(OutputTest, RepeatChar) {
  KitRepeatChar('\304', 5);
  EXPECT_EQ(fake.TakeLineOutput(), std::string(5, '\304'));
  kitControl.avatarOn = true;
  KitRepeatChar('\304', 200);
  EXPECT_EQ(fake.TakeLineOutput(), std::string("\x19\304\310"));
  EXPECT_EQ(fake.TakeConsoleOutput(), std::string(205, '\304'));
  KitRepeatChar('x', 0);
  EXPECT_EQ(fake.TakeLineOutput(), "");
}

// A UTF-8 caller gets the door's code page 437 as UTF-8, the console keeps it,
// and no AVATAR code's argument byte is taken for a character.
TEST_F(OutputTest, Utf8CallerGetsUtf8) {
  kitControl.callerUtf8 = true;
  KitPrintf("`bright`\xC9\xCD\xBB Caf\x82 \xDB\xDB\xB0\n\r");
  EXPECT_EQ(fake.TakeLineOutput(), "\033[0;1;37;40m\u2554\u2550\u2557 Caf\u00e9 \u2588\u2588\u2591\n\r");
  EXPECT_EQ(fake.TakeConsoleOutput(), "\033[0;1;37;40m\xC9\xCD\xBB Caf\x82 \xDB\xDB\xB0\n\r");
  KitRepeatChar('\xC4', 3);
  EXPECT_EQ(fake.TakeLineOutput(), "\u2500\u2500\u2500");
  EXPECT_EQ(fake.TakeConsoleOutput(), "\xC4\xC4\xC4");

  kitControl.avatarOn = true;
  KitSetColour(0x8E);  // flashing yellow: an attribute byte from 0x80
  KitPuts("\xB1");
  KitRepeatChar('\xC4', 2);  // AVATAR cannot repeat a character of several bytes
  KitRepeatChar('=', 200);
  EXPECT_EQ(fake.TakeLineOutput(), "\x16\x01\x8E\u2592\u2500\u2500\x19=\xC8");
  EXPECT_EQ(fake.TakeConsoleOutput().substr(0, 1), "\033") << "the console's colour is ANSI";
}

// Every byte value once: what a terminal acts on goes, CP437 text stays, and a NUL
// ends the text as it ends a C string.
TEST(WithoutControlBytes, KeepsPrintableAndCp437BytesOnly) {
  std::string all, kept;
  for (int b = 1; b < 256; ++b) {
    all += char(b);
    if (b >= 32 && b != 127) kept += char(b);
  }
  EXPECT_EQ(KitWithoutControlBytes(all), kept);
  EXPECT_EQ(KitWithoutControlBytes(std::string("ab\0\x1b"
                                               "cd",
                                               6)),
            "ab");
  EXPECT_EQ(KitWithoutControlBytes(""), "");
}

}  // namespace
