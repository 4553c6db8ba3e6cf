/*
 * Feeds the telnet filter byte strings and compares the keys, replies and terminal names that come
 * out. The first tests use a filter that never asked for a terminal type, so they see that option
 * refused like an unknown one; the later ones call AskTerminalType first and then play the
 * client's side of the exchange. The stream is also cut in different places, since a socket may
 * deliver it in any pieces. The helpers build messages from numbers, because zero bytes and values
 * above 127 are awkward in string literals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/terminal/telnet.h"

namespace {

using kit::TelnetFilter;

// Takes ints so that codes such as 255 can be listed beside characters; each is narrowed to one
// char, and a 0 is kept as a byte rather than ending the string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

TEST(Telnet, FiltersInput) {
  // The replies are the exact bytes owed for the whole input. In the go-ahead toggles, the first
  // WONT finds the option off already and draws nothing, WILL draws DO, the next WONT draws DONT,
  // its repeat draws nothing, and the last WILL draws DO again.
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
    // A new filter for each case, because option flags, refusals and the memory of a CR last as
    // long as the object.
    TelnetFilter filter;
    std::string keys, replies;
    filter.Input(c.in, &keys, &replies);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

// However the socket splits the stream, the result is the same as in one read.
TEST(Telnet, SplitReadsChangeNothing) {
  // Holds one of each thing a cut could spoil: a doubled 255 in the data and in a subnegotiation,
  // CR NUL, CR LF, a lone LF, a two-byte command and two option requests.
  std::string stream = Bytes({'h', IAC, IAC,  'i',  '\r', 0,  IAC, SB,  TTYPE, 0,   'x',  IAC, IAC,  'y',
                              IAC, SE,  '\r', '\n', IAC,  DO, 99,  IAC, NOP,   'z', '\n', IAC, WILL, SGA});
  TelnetFilter whole;
  std::string keys, replies;
  whole.Input(stream, &keys, &replies);
  // Pins the uncut result first, or the loops below could agree on a wrong answer. The x and y
  // belong to the subnegotiation and must not show up as keys.
  ASSERT_EQ(keys, Bytes({'h', 255, 'i', '\r', '\r', 'z', '\r'}));
  // Tries every pair of cuts, empty pieces included: 28 bytes give 29 places for a cut and 435
  // pairs with a <= b.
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

// The client's message telling a name: the 0 after the option means IS. The name goes in as it is,
// so it must not contain a 255.
std::string Is(std::string_view name) { return Bytes({IAC, SB, TTYPE, 0}) + std::string(name) + Bytes({IAC, SE}); }
// The filter's request for a name, where 1 means SEND. The expected replies below are counted in
// these.
const std::string kSend = Bytes({IAC, SB, TTYPE, 1, IAC, SE});

// The client's answers to AskTerminalType, in one read and byte by byte: what we
// ask next, the names kept, and whether they said UTF-8.
TEST(Telnet, TerminalTypeCycle) {
  const std::string will = Bytes({IAC, WILL, TTYPE});
  struct Case {
    const char* name;
    std::string in, replies;
    // Names are expected in upper case and without the repeat: xterm followed by XTERM leaves the
    // single entry XTERM. The repeat also draws no request, so that case expects two, one for the
    // WILL and one for the first name.
    std::vector<std::string> types;
    bool settled, utf8;
  } cases[] = {
      {"no answer yet", "ab", "", {}, false, false},
      {"refused", Bytes({IAC, WONT, TTYPE}), "", {}, true, false},
      {"agreed, nothing told yet", will, kSend, {}, false, false},
      {"one name, told again", will + Is("xterm") + Is("XTERM"), kSend + kSend, {"XTERM"}, true, false},
      {"names, then a repeat",
       will + Is("ansi") + Is("vt100") + Is("vt100"),
       kSend + kSend + kSend,
       {"ANSI", "VT100"},
       true,
       false},
      {"MTTS with the UTF-8 bit ends it",
       will + Is("Mudlet") + Is("XTERM-256COLOR") + Is("MTTS 2349"),
       kSend + kSend + kSend,
       {"MUDLET", "XTERM-256COLOR", "MTTS 2349"},
       true,
       true},
      {"MTTS without it", will + Is("MTTS 137") + Is("MTTS 137"), kSend + kSend, {"MTTS 137"}, true, false},
      {"MTTS of no number", will + Is("MTTS 4x") + Is("MTTS 4x"), kSend + kSend, {"MTTS 4X"}, true, false},
      {"a name that says UTF-8", will + Is("xterm-utf-8"), kSend, {"XTERM-UTF-8"}, true, true},
      {"UTF8 without the hyphen", will + Is("linux-utf8"), kSend, {"LINUX-UTF8"}, true, true},
      {"a WILL again asks nothing more", will + will, kSend, {}, false, false},
      {"withdrawn after agreeing",
       will + Bytes({IAC, WONT, TTYPE}),
       kSend + Bytes({IAC, DONT, TTYPE}),
       {},
       true,
       false},
      {"a name after the end is not asked for", will + Is("a") + Is("a") + Is("b"), kSend + kSend, {"A"}, true, false},
      {"keys around the exchange stay keys",
       "x" + will + "y" + Is("ansi") + "z",
       kSend + kSend,
       {"ANSI"},
       false,
       false},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      TelnetFilter filter;
      EXPECT_EQ(filter.AskTerminalType(), Bytes({IAC, DO, TTYPE}));
      // Asking again returns nothing, so a caller may repeat the call without sending a second DO.
      EXPECT_EQ(filter.AskTerminalType(), "") << "asked once";
      std::string keys, replies;
      if (bytewise) {
        for (char b : c.in) filter.Input(std::string_view(&b, 1), &keys, &replies);
      } else {
        filter.Input(c.in, &keys, &replies);
      }
      // Names the case and the way it was fed in the message of any check that fails below.
      SCOPED_TRACE(std::string(c.name) + (bytewise ? ", byte by byte" : ""));
      EXPECT_EQ(replies, c.replies);
      EXPECT_EQ(filter.TerminalTypes(), c.types);
      EXPECT_EQ(filter.TerminalTypeSettled(), c.settled);
      EXPECT_EQ(filter.TerminalSaysUtf8(), c.utf8);
      std::string typed;
      for (char k : keys) typed += k;
      // These are the only letters the cases type as keys. A name such as ansi or vt100 leaking
      // out of its subnegotiation would bring in others and fail here.
      EXPECT_EQ(typed.find_first_not_of("abxyz"), std::string::npos) << typed;
    }
  }
}

// A client that tells a new name every time is asked at most kMaxTerminalTypes
// times; one that was never asked is not listened to.
TEST(Telnet, TerminalTypeBounds) {
  TelnetFilter asked;
  asked.AskTerminalType();
  std::string keys, replies;
  asked.Input(Bytes({IAC, WILL, TTYPE}), &keys, &replies);
  // Twenty different names, of which name0 to name7 are kept. The eighth ends the exchange and the
  // other twelve are ignored.
  for (int i = 0; i < 20; ++i) asked.Input(Is("name" + std::to_string(i)), &keys, &replies);
  EXPECT_TRUE(asked.TerminalTypeSettled());
  EXPECT_EQ(asked.TerminalTypes().size(), TelnetFilter::kMaxTerminalTypes);
  // One request answers the WILL and one follows each of the first seven names, which makes eight;
  // the eighth name draws none.
  EXPECT_EQ(replies.size(), kSend.size() * TelnetFilter::kMaxTerminalTypes);

  TelnetFilter unasked;
  // Input appends to its buffers, so the first filter's replies would otherwise be counted with
  // these.
  replies.clear();
  // A name before the offer, the offer, and a name after it: both names are dropped and only the
  // offer is answered, with a refusal.
  unasked.Input(Is("xterm-utf-8") + Bytes({IAC, WILL, TTYPE}) + Is("xterm-utf-8"), &keys, &replies);
  EXPECT_EQ(replies, Bytes({IAC, DONT, TTYPE}));
  EXPECT_TRUE(unasked.TerminalTypes().empty());
  EXPECT_FALSE(unasked.TerminalSaysUtf8());
  // Never asked counts as settled, so code that waits for the exchange to end is not held up.
  EXPECT_TRUE(unasked.TerminalTypeSettled());

  // A name longer than any terminal's is cut, not kept whole.
  TelnetFilter longName;
  longName.AskTerminalType();
  longName.Input(Bytes({IAC, WILL, TTYPE}) + Is(std::string(5000, 'x')), &keys, &replies);
  ASSERT_EQ(longName.TerminalTypes().size(), 1u);
  // The filter keeps 64 bytes of a subnegotiation, two of them the option and IS, so 62 characters
  // of the name remain. The looser limit leaves room to change that size.
  EXPECT_LT(longName.TerminalTypes()[0].size(), 100u);
}

TEST(Telnet, OutputAndGreeting) {
  std::string out;
  TelnetFilter::EscapeOutput(Bytes({'a', 255, 0, 255}), &out);
  // Only the 255s are doubled; the zero byte goes through unchanged.
  EXPECT_EQ(out, Bytes({'a', 255, 255, 0, 255, 255}));
  EXPECT_EQ(TelnetFilter::Greeting(), Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}));
}

}  // namespace
