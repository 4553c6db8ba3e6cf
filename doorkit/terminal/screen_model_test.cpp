/*
 * Checks the screen model by feeding it byte strings and comparing the cells, cursor and colour
 * that come out. One table of cases drives the first test and serves again as the list of screens
 * for the redraw test. That test goes round a loop: bytes into one model, its Render output into a
 * second that already holds something else, then a comparison, more text into both and a second
 * comparison. Each test makes its own models, so no state passes from one case to the next.
 */
#include "doorkit/terminal/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::ScreenModel;

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

std::string Lines(int from, int to) {
  std::string s;
  // The line end goes before every line but the first, so the text does not finish with one.
  // Lines(0, 25) is 26 lines with 25 line ends: on 25 rows it scrolls once, leaving L1 to L25 and
  // the cursor at row 24, column 3.
  for (int i = from; i <= to; ++i) s += (i > from ? "\r\n" : "") + ("L" + std::to_string(i));
  return s;
}

// Sees only what the public accessors show. The scroll region and a waiting wrap have no accessor,
// so the redraw test brings them out by feeding both models more text.
bool SameScreen(const ScreenModel& a, const ScreenModel& b) {
  for (int r = 0; r < ScreenModel::kRows; ++r)
    for (int c = 0; c < ScreenModel::kColumns; ++c)
      if (a.CharAt(r, c) != b.CharAt(r, c) || a.AttributeAt(r, c) != b.AttributeAt(r, c)) return false;
  return a.CursorRow() == b.CursorRow() && a.CursorColumn() == b.CursorColumn() && a.Attribute() == b.Attribute();
}

struct Row {
  int row;
  std::string text;
};

// Rows from `row` on holding "Ln" from n = first, as many as count.
std::vector<Row> LineRows(int row, int first, int count, std::vector<Row> more = {}) {
  // Rows passed in `more` stay in front: LineRows(0, 6, 24, {{24, "STATUS"}}) gives STATUS on row
  // 24, then L6 to L29 on rows 0 to 23. Expect looks rows up by number, so their order is free.
  for (int i = 0; i < count; ++i) more.push_back({row + i, "L" + std::to_string(first + i)});
  return more;
}
// Rows and columns here count from 0, as the accessors do, while the ANSI sequences in bytes count
// from 1: \033[5;10HX prints at row 4, column 9 and leaves the cursor at 4, 10.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Row> rows;  // rows not named are blank
  int cursorRow, cursorColumn;
};

// clang-format off
const std::vector<Case> kCases = {
    {"text and line ends", "Hello\r\nWorld", {{0, "Hello"}, {1, "World"}}, 1, 5},
    {"the kit's LF CR", "One\n\rTwo\n\r", {{0, "One"}, {1, "Two"}}, 2, 0},
    {"cursor position", "\033[5;10HX", {{4, "         X"}}, 4, 10},
    {"position defaults and f", "abc\033[;2fZ\033[HY", {{0, "YZc"}}, 0, 1},
    {"relative moves stop at the edges", "\033[3;3H\033[10A\033[2BQ\033[99CR\033[200DS",
     {{2, "S Q" + Repeat(' ', 76) + "R"}}, 2, 1},
    {"column and next line", "abc\033[2GX\033[2EY\033[FZ", {{0, "aXc"}, {1, "Z"}, {2, "Y"}}, 1, 1},
    {"erase to the end of line", "ABCDEF\033[1;3H\033[K", {{0, "AB"}}, 0, 2},
    {"erase to the start of line", "ABCDEF\033[1;3H\033[1K", {{0, "   DEF"}}, 0, 2},
    {"erase the whole line", "ABCDEF\033[2K", {}, 0, 6},
    {"erase below", "one\r\ntwo\r\nthree\033[2;2H\033[J", {{0, "one"}, {1, "t"}}, 1, 1},
    {"erase above", "one\r\ntwo\r\nthree\033[2;2H\033[1J", {{1, "  o"}, {2, "three"}}, 1, 1},
    {"erase the screen keeps the cursor", "text\033[2J", {}, 0, 4},
    {"form feed clears and homes", "text\r\nmore\f", {}, 0, 0},
    {"backspace and tab", "abc\b\bX\tY", {{0, "aXc     Y"}}, 0, 9},
    {"the last column waits for the next character", Repeat('a', 80), {{0, Repeat('a', 80)}}, 0, 79},
    {"and then wraps", Repeat('a', 80) + "b", {{0, Repeat('a', 80)}, {1, "b"}}, 1, 1},
    {"a line end after the last column does not wrap twice", Repeat('a', 80) + "\r\nb",
     {{0, Repeat('a', 80)}, {1, "b"}}, 1, 1},
    {"scrolling at the bottom", Lines(0, 25), LineRows(0, 1, 25), 24, 3},
    {"a scroll region keeps the status line",
     "\033[25;1HSTATUS\033[1;24r" + Lines(0, 29), LineRows(0, 6, 24, {{24, "STATUS"}}), 23, 3},
    {"insert and delete lines", "a\r\nb\r\nc\033[2;1H\033[L", {{0, "a"}, {2, "b"}, {3, "c"}}, 1, 0},
    {"delete line", "a\r\nb\r\nc\033[1;1H\033[M", {{0, "b"}, {1, "c"}}, 0, 0},
    {"save and restore", "\033[3;3H\033[sab\033[10;10H\033[uX", {{2, "  Xb"}}, 2, 3},
    {"private modes and character sets change nothing", "\033[?25l\033(BA\033[?7h", {{0, "A"}}, 0, 1},
    {"bell and DEL show nothing", "a\a\x7f" "b", {{0, "ab"}}, 0, 2},
    {"code page 437 stays as it is", "\xC4\xC4\xB3\xDB", {{0, "\xC4\xC4\xB3\xDB"}}, 0, 4},
    {"AVATAR goto and repeat", "\x16\x08\x03\x05" "B\x19-\x05", {{2, "    B-----"}}, 2, 10},
    {"AVATAR moves and clear to end of line", "abcdef\x16\x05\x16\x05\x16\x05\x16\x07\x16\x03\x16\x04\x16\x06X",
     {{0, "abc"}, {1, "    X"}}, 1, 5},
    {"a sequence cut short by CAN", "\033[1;\030X", {{0, "X"}}, 0, 1},
};
// clang-format on

void Expect(const Case& c, const ScreenModel& model, const char* how) {
  for (int r = 0; r < ScreenModel::kRows; ++r) {
    // Stays empty for a row the case does not name, so a stray character anywhere on the screen
    // fails the case.
    std::string want;
    for (const Row& row : c.rows)
      if (row.row == r) want = row.text;
    EXPECT_EQ(model.RowText(r), want) << c.what << " (" << how << ") row " << r;
  }
  EXPECT_EQ(model.CursorRow(), c.cursorRow) << c.what << " (" << how << ")";
  EXPECT_EQ(model.CursorColumn(), c.cursorColumn) << c.what << " (" << how << ")";
}

TEST(ScreenModel, FollowsTheBytesWholeOrOneAtATime) {
  for (const Case& c : kCases) {
    ScreenModel whole;
    whole.Feed(c.bytes);
    Expect(c, whole, "whole");
    ScreenModel bytewise;
    // Cuts every sequence at every point, so parameters and half-read commands must survive from
    // one Feed to the next.
    for (char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
    Expect(c, bytewise, "byte by byte");
  }
}

TEST(ScreenModel, ColoursBecomePcAttributes) {
  // ANSI and the PC number red and blue the other way round: 1;31;44 is bright (8) plus red (4) on
  // blue (1), which makes 0x1C. Reverse video swaps the two halves, so red on green goes from 0x24
  // to 0x42.
  struct Colour {
    std::string bytes;
    uint8_t attribute;
  } cases[] = {
      {"\033[1;31;44m", 0x1C},      {"\033[32m", 0x02},      {"\033[1;36m\033[0m", 0x07},
      {"\033[1;33m\033[22m", 0x06}, {"\033[5;37;40m", 0x87}, {"\033[5m\033[25m", 0x07},
      {"\033[31;42m\033[7m", 0x42}, {"\033[94m", 0x09},      {"\033[33;41m\033[39;49m", 0x07},
      {"\033[1;31m\033[m", 0x07},   {"\x16\x01\x1e", 0x1E},  {"\x16\x01\x0f\x16\x02", 0x8F},
  };
  for (const Colour& c : cases) {
    ScreenModel model;
    // The printed X shows that the colour reaches the cell as well as the current attribute.
    model.Feed(c.bytes + "X");
    EXPECT_EQ(model.AttributeAt(0, 0), c.attribute) << c.bytes;
    EXPECT_EQ(model.Attribute(), c.attribute) << c.bytes;
  }
}

TEST(ScreenModel, ErasingFillsWithTheCurrentColour) {
  ScreenModel model;
  // The form feed clears while the background is blue, so blank cells get 0x17; only the A,
  // printed after the reset, has 0x07.
  model.Feed("\033[44m\f\033[0mA");
  EXPECT_EQ(model.AttributeAt(0, 0), 0x07);
  EXPECT_EQ(model.AttributeAt(0, 1), 0x17);
  EXPECT_EQ(model.AttributeAt(24, 79), 0x17);
}

// What an attaching console is shown must rebuild the same screen, colours,
// cursor and scroll region, whatever came before.
TEST(ScreenModel, RenderRedrawsTheSameScreen) {
  std::vector<std::string> screens;
  for (const Case& c : kCases) screens.push_back(c.bytes);
  screens.push_back("\033[1;33;41mWarm\033[0m plain \033[5;32mblink\033[0;44m\033[K\r\n\033[36m" + Repeat('x', 80));
  // Ends with a scroll region, a reversed line outside it and red as the current colour, all of
  // which Render has to carry over.
  screens.push_back("\033[1;24r\033[25;1H\033[7mstatus\033[0m\033[1;1H" + Lines(0, 40) + "\033[31m");
  screens.push_back("\033[24;1H" + Repeat('y', 80));  // the wrap waits at the bottom right
  for (const std::string& bytes : screens) {
    ScreenModel original;
    original.Feed(bytes);
    ScreenModel redrawn;
    // Starts the second model with old text, a red background and a narrow scroll region, so the
    // redraw matches only if Render's own output undoes them.
    redrawn.Feed("garbage \033[1;41m on the screen\r\n\033[5;9r");
    redrawn.Feed(original.Render());
    EXPECT_TRUE(SameScreen(original, redrawn)) << bytes;
    // The same text typed next lands in the same place on both, scroll region and wrap included.
    original.Feed("Z\r\n\r\n\r\nnext");
    redrawn.Feed("Z\r\n\r\n\r\nnext");
    EXPECT_TRUE(SameScreen(original, redrawn)) << bytes;
  }
}

TEST(ScreenModel, RenderOfABlankScreenIsShort) {
  ScreenModel model;
  // The colour reset has to come before the clear, because erasing fills with the current colour.
  EXPECT_EQ(model.Render(), "\033[0m\033[r\033[2J\033[1;1H");
}

}  // namespace
