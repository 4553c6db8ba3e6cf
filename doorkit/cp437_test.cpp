#include <gtest/gtest.h>

#include <string>

#include "doorkit/cp437.h"

namespace {

TEST(Cp437, KnownCharacters) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0xC4, "\u2500"}, {0xBA, "\u2551"}, {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xB0, "\u2591"}, {0xB2, "\u2593"},
      {0x82, "\u00e9"}, {0x9E, "\u20a7"}, {0xE1, "\u00df"}, {0xFF, "\u00a0"}, {'A', "A"},       {0x1B, "\x1b"},
      {'\r', "\r"},     {'\n', "\n"},     {'\b', "\b"},     {'\f', "\f"},     {'\a', "\a"},
  };
  for (const Case& c : cases) {
    std::string out;
    kit::Cp437ToUtf8(std::string(1, char(c.byte)), &out);
    EXPECT_EQ(out, c.utf8) << int(c.byte);
  }
}

TEST(Cp437, EveryByteRoundTripsEvenOneByteAtATime) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  std::string utf8;
  kit::Cp437ToUtf8(all, &utf8);
  kit::Utf8ToCp437 whole;
  std::string back;
  whole.Feed(utf8, &back);
  EXPECT_EQ(back, all);

  kit::Utf8ToCp437 split;
  std::string bytewise;
  for (char c : utf8) split.Feed(std::string_view(&c, 1), &bytewise);
  EXPECT_EQ(bytewise, all);
}

// clang-format off
TEST(Cp437, UnmappableAndBrokenInputIsDropped) {
  kit::Utf8ToCp437 decoder;
  std::string out;
  // A euro sign (not in the code page), an emoji, a lone continuation byte, an
  // over-long slash, a sequence cut short by ASCII.
  decoder.Feed("a\u20ac" "b\U0001F600" "c\x80" "d\xC0\xAF" "e\xE2\x94" "f", &out);
  EXPECT_EQ(out, "abcdef");
}
// clang-format on

}  // namespace
