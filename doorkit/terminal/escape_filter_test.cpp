/*
 * Runs one table of byte strings through EscapeFilter and compares the result with the exact bytes
 * expected. The first test feeds each input whole; the second feeds it a byte at a time and, for
 * short inputs, cut in two at each position. Both take their rows from Cases(), so a row added
 * there is checked for splits as well. The last test keeps one filter over several calls to see
 * what has come out midway.
 */
#include "doorkit/terminal/escape_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::EscapeFilter;

// An empty out means the whole input must vanish.
struct Case {
  const char* name;
  std::string in, out;
};

// One filter takes all the pieces in order, so what it carries from one Feed to the next is part
// of the test. It is new for each call, so a row that ends inside a sequence cannot disturb the
// next.
std::string Filter(const std::vector<std::string_view>& pieces) {
  EscapeFilter filter;
  std::string out;
  for (std::string_view piece : pieces) filter.Feed(piece, &out);
  return out;
}

// Built on first use and never changed after, so the views the split test takes of in stay valid.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    // 1 << 20 bytes inside a single OSC, which State::kString skips without storing; only the text
    // behind the BEL may come out.
    const std::string longOsc = "\033]0;" + std::string(1 << 20, 'x') + "\a";
    // Parentheses, not braces: braces would make a string of two characters. These digits just
    // fill parameters_; one more sets unsafe_ and the whole CSI is dropped.
    const std::string digits32(EscapeFilter::kMaxParameters, '1');
    // An octal escape takes at most three digits, so "\0337" is ESC and then '7'. The row that
    // begins with NUL gives its length of 8, because a plain literal would end at that NUL.
    std::vector<Case> c = {
        // What the door's console uses passes unchanged.
        {"text and the line's controls", "Hi\r\n\tthere\b!\a", "Hi\r\n\tthere\b!\a"},
        {"UTF-8 text", "\u2500\u2500 Poll \u00e9\u00a0\U0001F600", "\u2500\u2500 Poll \u00e9\u00a0\U0001F600"},
        {"colours", "\033[0;1;37;40mX\033[m\033[38;5;196m", "\033[0;1;37;40mX\033[m\033[38;5;196m"},
        {"cursor moves and positioning",
         "\033[2A\033[B\033[10C\033[D\033[E\033[F\033[5G\033[25;1H\033[H\033[3;4f\033[7d\033[s\033[u\0337\0338",
         "\033[2A\033[B\033[10C\033[D\033[E\033[F\033[5G\033[25;1H\033[H\033[3;4f\033[7d\033[s\033[u\0337\0338"},
        {"erases, scroll region, insert and delete",
         "\033[2J\033[K\033[2K\033[1;24r\033[r\033[2L\033[M\033[3P\033[@\033[4X",
         "\033[2J\033[K\033[2K\033[1;24r\033[r\033[2L\033[M\033[3P\033[@\033[4X"},
        {"CAN before a redraw", "\030\033[0m\033[2J", "\030\033[0m\033[2J"},
        {"the longest CSI kept", "\033[" + digits32 + "m", "\033[" + digits32 + "m"},

        // Strings, whatever ends them.
        {"a title ended by BEL", "a\033]0;PWN\ab", "ab"},
        {"a clipboard write ended by ST", "a\033]52;c;cHduZWQ=\033\\b", "ab"},
        {"DECRQSS", "a\033P$qm\033\\b", "ab"},
        {"APC, PM and SOS", "\033_x\033\\a\033^y\033\\b\033Xz\033\\c", "abc"},
        {"a string's bytes are never text", "\033]2;\033[1mx", "\033[1mx"},
        {"an endless OSC, then text", longOsc + "ok", "ok"},

        // Queries and reports, and every other sequence.
        {"status and cursor reports", "\033[5n\033[6n\033[?6n", ""},
        {"device attributes", "\033[c\033[0c\033[>c\033[>0c\033[=c", ""},
        {"window operations and title reports", "\033[21t\033[8;100;200t\033[14t", ""},
        {"ESC Z, a reset, a terminal parameter request", "\033Z\033c\033[x\033[1x", ""},
        {"modes and mode requests", "\033[?1049h\033[?1000h\033[4l\033[?2026$p\033[2$p", ""},
        {"a prefix, intermediate or ':' before a safe final", "\033[?1m\033[>4;1m\033[1 @\033[38:2:1:2:3m", ""},
        {"a CSI too long to keep", "\033[" + digits32 + "1m" + "ok", "ok"},
        {"character sets and the alignment test", "\033(0q\033#8", "q"},

        // Controls.
        {"C0 controls that are not the screen's", std::string("\0\005\016\017\013\014\032\177", 8) + "a", "a"},
        {"C1 controls, raw and in UTF-8", "a\2336n\235b\302\233c\302\235", "a6nbc"},
        {"malformed UTF-8", "\xc0\xaf\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\x80\xf8x\xe2\x94y", "xy"},
        {"CAN abandons a sequence and goes out", "\033]0;x\030A\033[1;2\030m", "\030A\030m"},
        {"SUB abandons a sequence", "\033[6\032n\033P\032b", "nb"},
        {"a control inside a CSI acts, the CSI goes on", "\033[2\r\nA\033[\005m", "\r\n\033[2A\033[m"},
        {"ESC starts afresh", "\033[1\033[2J\033\0337", "\033[2J\0337"},
        {"text after ESC breaks the sequence", "\xe2\x94\033[1m\033\xc3\xa9", "\033[1m\xc3\xa9"},
    };
    return c;
  }();
  return cases;
}

TEST(EscapeFilter, PassesTheScreensBytesAndDropsTheRest) {
  for (const Case& c : Cases()) EXPECT_EQ(Filter({c.in}), c.out) << c.name;
}

// However the reads fall, the output is that of one read: a sequence cut between
// two reads is judged as a whole, and nothing of it leaks before.
TEST(EscapeFilter, SplitsChangeNothing) {
  for (const Case& c : Cases()) {
    std::string_view in = c.in;
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
    EXPECT_EQ(Filter(bytes), c.out) << c.name << ", a byte at a time";
    // Trying each cut reads the input about in.size() times over, far too much for the long OSC;
    // the bytewise run above still covers it.
    if (in.size() > 256) continue;
    // Starting at 1 and stopping before the size leaves neither piece empty.
    for (size_t cut = 1; cut < in.size(); ++cut)
      EXPECT_EQ(Filter({in.substr(0, cut), in.substr(cut)}), c.out) << c.name << ", cut at " << cut;
  }
}

TEST(EscapeFilter, ASequenceCutShortWaitsForItsEnd) {
  EscapeFilter filter;
  std::string out;
  filter.Feed("ab\033[1;3", &out);
  // ESC [ 1 ; 3 has no final byte yet, so none of it may show.
  EXPECT_EQ(out, "ab");
  filter.Feed("3mc\xe2\x94", &out);
  // The second 3 completes 33 and the m releases the sequence, while two of the three bytes of
  // U+2500 wait in utf8_.
  EXPECT_EQ(out, "ab\033[1;33mc");
  filter.Feed("\x80", &out);
  EXPECT_EQ(out, "ab\033[1;33mc\u2500");
}

}  // namespace
