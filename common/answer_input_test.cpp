/*
 * Drives AnswerLineInput with keys scripted on the fake platform and checks the two buffers, the
 * echoed output and how many keys are left unread. The Type helper runs one whole dialogue and
 * returns all three texts for the tests to compare. ParseNumber needs no platform, so its table
 * runs as a plain test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/answer_input.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

class AnswerInputTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    kitControl.colourDelimiter = 0;  // the prefix comes out as written
  }

  struct Lines {
    std::string first, second, shown;
  };
  // Expects the dialogue to consume every key, so keys must end with the Enter that closes the
  // second line.
  Lines Type(const std::string& keys) {
    fake.TypeOnLine(keys);
    char first[31], second[31];
    // With no zero bytes beforehand, a terminator the input forgets to write shows up as stray '#'
    // characters in the result.
    std::memset(first, '#', sizeof first);
    std::memset(second, '#', sizeof second);
    AnswerLineInput(first, second, ">>");
    EXPECT_EQ(fake.KeysLeft(), 0u);
    return {first, second, fake.TakeLineOutput()};
  }
};

TEST_F(AnswerInputTest, WrapsAndEditsTwoLines) {
  struct Case {
    const char* name;
    std::string keys, first, second;
  };
  // Exactly fills a line: the first line wraps only on the 31st character, while the second echoes
  // and then erases it.
  const std::string letters30(30, 'a');
  // clang-format off
  const Case cases[] = {
      {"short answer", "Blue\r\r", "Blue", ""},
      {"second line typed", "Red\rand green\n", "Red", "and green"},
      {"word after the last break moves down", "The quick brown fox jumps overx\r", "The quick brown fox jumps ",
       "overx"},
      {"no break: only the 31st moves", letters30 + "bc\r", letters30, "bc"},
      {"backspace at the start of both lines", "\b\b\x7f" "ab\r\b\bcd\r", "ab", "cd"},
      {"backspace inside a line", "abx\bc\rdex\x7f\r", "abc", "de"},
      {"full second line drops the 31st", "x\r" + letters30 + "zq\r", "x", letters30},
      {"a break erased again no longer splits there",
       // "aaaa " then the space erased: the line has no break left.
       "aaaa \b" + std::string(26, 'b') + "c\r", "aaaa" + std::string(26, 'b'), "c"},
      {"control characters and sequences are not stored", "a\033[2Jb\x01\x7f\x07" "c\r\x1b" "d\r", "ac", "d"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines got = Type(c.keys);
    EXPECT_EQ(got.first, c.first);
    EXPECT_EQ(got.second, c.second);
    EXPECT_EQ(got.shown.find('\033'), std::string::npos) << "an escape reached the screen";
  }
}

// The break is at index 25, so 30 - 25 = 5 characters move; "ok" is then typed behind them.
TEST_F(AnswerInputTest, WrapRedrawsTheMovedWord) {
  Lines got = Type("The quick brown fox jumps overxok\r");
  // Five characters after the break: blanked on the first screen line, typed on the second.
  EXPECT_EQ(got.shown, "The quick brown fox jumps overx\b\b\b\b\b     \n\r>>overxok\n\r");
}

TEST_F(AnswerInputTest, EmptyFirstLineReturnsAfterThePrefix) {
  fake.TypeOnLine("\rleft");
  char first[31] = "old", second[31] = "old";
  AnswerLineInput(first, second, "`bright`>>");
  EXPECT_STREQ(first, "");
  EXPECT_STREQ(second, "");
  EXPECT_EQ(fake.TakeLineOutput(), "\n\r`bright`>>");
  EXPECT_EQ(fake.KeysLeft(), 4u) << "the second line must not be read";
}

TEST(ParseNumberTest, ReadsTheLow16Bits) {
  struct Case {
    const char* text;
    int16_t value;
  };
  // Only the low 16 bits survive: 65537 - 65536 = 1, and 40000 - 65536 = -25536. In "- 5" the
  // blank after the sign ends the number before any digit.
  const Case cases[] = {
      {" 12abc", 12}, {"-3", -3}, {"abc", 0},           {"", 0},
      {"65537", 1},   {"+7", 7},  {"\t 40000", -25536}, {"99999999999", int16_t(uint16_t(99999999999ULL & 0xFFFFFFFF))},
      {"- 5", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
