/*
 * Tests the telnet filter from outside, comparing the keys and replies it produces with expected
 * bytes. A table runs short streams through the filter, a second test cuts one mixed stream at
 * every pair of points, and the last covers the static output functions. No socket is needed,
 * since the filter does no I/O.
 */
#include <gtest/gtest.h>

#include <string>

#include "doorkit/telnet.h"

namespace {

using kit::TelnetFilter;

// Takes ints so that values above 127 can be listed without casts, and appends byte by byte so
// that a 0 does not end the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

// The expected replies rest on a new filter's state: our ECHO and SGA on, the client's SGA off. In
// the toggle row the first WONT and the repeated one change nothing, so five requests draw three
// replies.
TEST(Telnet, FiltersInput) {
  struct Case {
    const char* name;
    std::string in, keys, replies;
  } cases[] = {
      {"plain", "abc", "abc", ""},
      {"IAC IAC is one 0xFF", Bytes({'a', IAC, IAC, 'b'}), Bytes({'a', 255, 'b'}), ""},
      {"two-byte commands vanish", Bytes({'a', IAC, NOP, 'b', IAC, 249}), "ab", ""},
      {"subnegotiation vanishes", Bytes({'a', IAC, SB, NAWS, 0, 80, IAC, IAC, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"CR NUL", Bytes({'\r', 0, 'x'}), "\rx", ""},
      {"CR LF", "\r\nx", "\rx", ""},
      {"lone LF", "a\nb", "a\rb", ""},
      {"lone CR", "a\rb", "a\rb", ""},
      {"two Enters", "\r\n\r\n", "\r\r", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"agreeing to what we offered: silence", Bytes({IAC, DO, ECHO, IAC, DO, SGA}), "", ""},
      {"refuses other options once", Bytes({IAC, DO, 99, IAC, DO, 99, IAC, WILL, TTYPE, IAC, WILL, TTYPE}), "",
       Bytes({IAC, WONT, 99, IAC, DONT, TTYPE})},
      {"client suppresses go-ahead", Bytes({IAC, WILL, SGA, IAC, WILL, SGA}), "", Bytes({IAC, DO, SGA})},
      {"client toggles go-ahead: one answer per change",
       Bytes({IAC, WONT, SGA, IAC, WILL, SGA, IAC, WONT, SGA, IAC, WONT, SGA, IAC, WILL, SGA}), "",
       Bytes({IAC, DO, SGA, IAC, DONT, SGA, IAC, DO, SGA})},
      {"DONT ECHO, then DO ECHO again", Bytes({IAC, DONT, ECHO, IAC, DONT, ECHO, IAC, DO, ECHO}), "",
       Bytes({IAC, WONT, ECHO, IAC, WILL, ECHO})},
      {"WONT of something never on: silence", Bytes({IAC, WONT, NAWS, IAC, DONT, 99}), "", ""},
  };
  for (const Case& c : cases) {
    // A new filter for each row keeps refused options and a pending CR from leaking into the next.
    TelnetFilter filter;
    std::string keys, replies;
    filter.Input(c.in, &keys, &replies);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

// However the socket splits the stream, the result is the same as in one read.
TEST(Telnet, SplitReadsChangeNothing) {
  std::string stream = Bytes({'h', IAC, IAC,  'i',  '\r', 0,  IAC, SB,  TTYPE, 0,   'x',  IAC, IAC,  'y',
                              IAC, SE,  '\r', '\n', IAC,  DO, 99,  IAC, NOP,   'z', '\n', IAC, WILL, SGA});
  TelnetFilter whole;
  std::string keys, replies;
  whole.Input(stream, &keys, &replies);
  // Pins the reference run before anything is compared with it. The replies have no such check
  // here; the splits are only held to the unsplit run.
  ASSERT_EQ(keys, Bytes({'h', 255, 'i', '\r', '\r', 'z', '\r'}));
  // The 28 bytes give 435 pairs of cuts. Equal cuts and cuts at either end also feed empty reads.
  for (size_t a = 0; a <= stream.size(); ++a)
    for (size_t b = a; b <= stream.size(); ++b) {
      TelnetFilter split;
      std::string k, r;
      split.Input(stream.substr(0, a), &k, &r);
      split.Input(stream.substr(a, b - a), &k, &r);
      split.Input(stream.substr(b), &k, &r);
      ASSERT_EQ(k, keys) << a << ' ' << b;
      ASSERT_EQ(r, replies) << a << ' ' << b;
    }
}

TEST(Telnet, OutputAndGreeting) {
  std::string out;
  // Only 255 is doubled; the 0 passes through as ordinary data.
  TelnetFilter::EscapeOutput(Bytes({'a', 255, 0, 255}), &out);
  EXPECT_EQ(out, Bytes({'a', 255, 255, 0, 255, 255}));
  EXPECT_EQ(TelnetFilter::Greeting(), Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}));
}

}  // namespace
