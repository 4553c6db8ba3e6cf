/*
 * Checks how colour descriptions parse and which bytes a colour change sends. The parser tests
 * call KitParseColour directly after resetting kitControl, whose name table it reads. The
 * ColourTest cases set the terminal flags by hand, call KitSetColour and compare what the fake
 * platform collected for the line and the console.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doorkit/kit.h"
#include "testing/fake_platform.h"
#include "testing/kit_test.h"

namespace {

class ColourTest : public kit::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // With no console, SetLocalColour returns before touching its remembered attribute; a test
    // that wants to watch the local screen turns the console on itself.
    fake.SetConsole(false);
  }
};

TEST(ParseColour, Descriptions) {
  kitControl = KitControl{};
  struct Case {
    const char* text;
    uint8_t attribute;
  } cases[] = {
      {"bright black", 0x08},
      {"white", 0x07},
      {"bright", 0x0F},
      {"green", 0x02},
      {"bright green", 0x0A},
      {"red", 0x04},
      {"bright red", 0x0C},
      {"blue", 0x01},
      {"bright blue", 0x09},
      {"bright cyan", 0x0B},
      {"bright yellow", 0x0E},
      {"yellow", 0x06},
      {"white on blue", 0x17},
      {"flashing bright white red", 0xCF},
      {"", 0x07},
      {"BRIGHT RED", 0x0C},
      {"Red Bright", 0x0C},
      {"  \tred \t ", 0x04},
      {"brown", 0x06},
      {"grey on magenta", 0x57},
      {"on fuzzy words", 0x07},
      {"bright bright", 0x0F},   // bits only ever set
      {"red green blue", 0x14},  // a third colour word replaces the background
      {"blackboard", 0x07},      // whole words only
  };
  for (const Case& c : cases) EXPECT_EQ(KitParseColour(c.text), c.attribute) << '"' << c.text << '"';
}

TEST(ParseColour, StopsAtTheDelimiter) {
  kitControl = KitControl{};
  const char* text = "bright red`blue";
  const char* stop = nullptr;
  EXPECT_EQ(KitParseColour(text, '`', &stop), 0x0C);
  // The stop pointer rests on the backtick itself, after the 10 characters of "bright red", so a
  // caller can go on from there.
  EXPECT_EQ(stop, text + 10);
  // Without a delimiter the backtick is part of a word.
  EXPECT_EQ(KitParseColour(text, 0, &stop), 0x0F);
  // The second word was "RED`BLUE", which matches no name, so only bright was added to the default
  // 0x07 and reading ran to the end.
  EXPECT_EQ(*stop, '\0');
}

TEST(ParseColour, ReplacedNamesAndLongWords) {
  kitControl = KitControl{};
  std::strcpy(kitControl.colourNames[4], "ROT");
  EXPECT_EQ(KitParseColour("rot"), 0x04);
  // Colour 4 now answers to ROT alone; RED is an unknown word and leaves the default 0x07.
  EXPECT_EQ(KitParseColour("red"), 0x07);
  kitControl = KitControl{};
  // Only the first 39 characters of a word count.
  std::string word = std::string(39, 'X') + "RED";
  EXPECT_EQ(KitParseColour(word.c_str()), 0x07);
}

TEST_F(ColourTest, AnsiSendsOnlyWhatChanges) {
  kitControl.ansiOn = true;
  struct Case {
    int16_t current, next;
    const char* bytes;
  } cases[] = {
      {-1, 0x0C, "\033[0;1;31;40m"},
      {0x0C, 0x08, "\033[30m"},
      {0x08, 0x07, "\033[0;37;40m"},
      {0x07, 0x0F, "\033[1m"},
      {0x0F, 0x0F, ""},
      {0x07, 0x17, "\033[44m"},
      {0x07, 0x87, "\033[5m"},
      {0x87, 0x07, "\033[0;37;40m"},  // flashing cannot be switched off alone
      {-1, 0xCF, "\033[0;5;1;37;41m"},
      {0x01, 0x63, "\033[36;43m"},  // cyan and brown swap places in ANSI
  };
  // Setting the current attribute directly lets each row start from any state, with -1 for
  // unknown. In the last row foreground 3 becomes 36 and background 6 becomes 43.
  for (const Case& c : cases) {
    kitControl.currentAttribute = c.current;
    KitSetColour(c.next);
    EXPECT_EQ(fake.TakeLineOutput(), c.bytes) << c.current << " -> " << c.next;
    EXPECT_EQ(kitControl.currentAttribute, c.next);
  }
}

TEST_F(ColourTest, AvatarSendsTheWholeAttributeOnce) {
  kitControl.avatarOn = true;
  kitControl.ansiOn = true;  // AVATAR wins
  KitSetColour(0x8C);
  // The repeat equals the current attribute, so it adds nothing to the output.
  KitSetColour(0x8C);
  EXPECT_EQ(fake.TakeLineOutput(), std::string("\x16\x01\x8C"));
  KitSetColour(0x07);
  EXPECT_EQ(fake.TakeLineOutput(), std::string("\x16\x01\x07"));
}

TEST_F(ColourTest, PlainTerminalChangesNothing) {
  fake.SetConsole(true);
  kitControl.currentAttribute = 0x07;
  KitSetColour(0x0C);
  EXPECT_EQ(kitControl.errorCode, 2);
  EXPECT_EQ(kitControl.currentAttribute, 0x07);
  EXPECT_EQ(fake.LineOutput(), "");
  // The console is on yet stays silent: with neither AVATAR nor ANSI, KitSetColour never reaches
  // SetLocalColour.
  EXPECT_EQ(fake.ConsoleOutput(), "");
}

TEST_F(ColourTest, MinusOneDoesNothing) {
  kitControl.ansiOn = true;
  kitControl.currentAttribute = 0x07;
  KitSetColour(-1);
  EXPECT_EQ(kitControl.currentAttribute, 0x07);
  EXPECT_EQ(fake.LineOutput(), "");
  EXPECT_EQ(kitControl.errorCode, 0);
}

// The local screen takes ANSI whatever the caller takes, tracked on its own.
TEST_F(ColourTest, LocalScreenAlwaysGetsAnsi) {
  fake.SetConsole(true);
  kitControl.avatarOn = true;
  KitSetColour(0x0C);
  KitSetColour(0x08);
  EXPECT_EQ(fake.LineOutput(), std::string("\x16\x01\x0C\x16\x01\x08"));
  // The first change starts from an unknown local colour and sends everything; the second keeps
  // bright and the black background and sends the foreground alone, while the line got the whole
  // attribute both times.
  EXPECT_EQ(fake.ConsoleOutput(), "\033[0;1;31;40m\033[30m");
}

}  // namespace
