#include <gtest/gtest.h>

#include <string>

#include "doorkit/terminal/cp437.h"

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

  // The caller's decoder says '?' for each, and loses none of the keys between.
  kit::Utf8ToCp437 caller('?');
  out.clear();
  caller.Feed("a\u20ac" "b\U0001F600" "c\x80" "d\xC0\xAF" "e\xE2\x94" "f\xFF" "g\xC3", &out);
  EXPECT_EQ(out, "a?b?c?d?e?f?g");
  EXPECT_TRUE(caller.Pending());
  caller.Finish(&out);  // the rest of the last one never came
  EXPECT_EQ(out, "a?b?c?d?e?f?g?");
  EXPECT_FALSE(caller.Pending());
  // A new sequence right after a cut one: both count.
  out.clear();
  caller.Feed("\xC3" "\xC3\xA9", &out);
  EXPECT_EQ(out, "?\x82");
}
// clang-format on

// What goes to a UTF-8 caller's line: text as UTF-8, every AVATAR code's argument
// bytes as they are, and a repeat the terminal cannot do as the run itself.
// clang-format off
TEST(Cp437, StreamToUtf8KeepsCodesAsCodes) {
  struct Case {
    const char* name;
    std::string in;
    bool avatar;
    std::string out;
  } cases[] = {
      {"box and bar characters", "\xC9\xCD\xBB \xDB\xB1", false, "\u2554\u2550\u2557 \u2588\u2592"},
      {"ANSI passes", "\033[0;1;33;40m\xC4\f\033[2J", false, "\033[0;1;33;40m\u2500\f\033[2J"},
      {"no AVATAR: 0x16 and 0x19 are bytes", "\x16\x01\xB0\x19\xC4\x05", false, "\x16\x01\u2591\x19\u2500\x05"},
      {"AVATAR colour of a high attribute", "\x16\x01\x9E\xC4", true, "\x16\x01\x9E\u2500"},
      {"AVATAR position", "\x16\x08\x82\x90\x82", true, "\x16\x08\x82\x90\u00e9"},
      {"AVATAR without arguments", "\x16\x07\xC4", true, "\x16\x07\u2500"},
      {"AVATAR scroll and areas", "\x16\x0A\x81\x82\x83\x84\x85\xC4\x16\x0C\x9F\x90\x91\xC4", true,
       "\x16\x0A\x81\x82\x83\x84\x85\u2500\x16\x0C\x9F\x90\x91\u2500"},
      {"AVATAR pattern repeat", "\x16\x19\x02\xC4\xCD\x90\xC4", true, "\x16\x19\x02\xC4\xCD\x90\u2500"},
      {"repeat of an ASCII character stays a code", "\x19-\xC8", true, "\x19-\xC8"},
      {"repeat of a box character is the run", "\x19\xC4\x03|", true, "\u2500\u2500\u2500|"},
      {"a repeat of none", std::string("\x19\xC4\0|", 4), true, "|"},
  };
  for (const Case& c : cases) {
    kit::Cp437ToUtf8Stream whole;
    std::string out;
    whole.Feed(c.in, c.avatar, &out);
    EXPECT_EQ(out, c.out) << c.name;
    kit::Cp437ToUtf8Stream split;
    std::string bytewise;
    for (char b : c.in) split.Feed(std::string_view(&b, 1), c.avatar, &bytewise);
    EXPECT_EQ(bytewise, c.out) << c.name << ", byte by byte";
  }
}
// clang-format on

}  // namespace
