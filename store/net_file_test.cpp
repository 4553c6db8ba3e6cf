// BALLOTRA.NET: the text as published, read back, refused when it is not sound,
// and renumbered after a pack.
#include "store/net_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/door_test.h"
#include "testing/fake_platform.h"

namespace {

// Fifteen numbers or texts after a line's own fields: the first given, the others
// zero (or all the same text).
std::string Fifteen(const std::string& first) {
  std::string out = " " + first;
  for (int i = 1; i < 15; ++i) out += first == "-" ? " -" : " 0";
  return out;
}

// A file as the format is written down, by hand: one question of each kind of
// line, texts in hex.
std::string SampleLines() {
  return "BALLOTRA.NET 1\n"
         "board 21:1/100\n"
         "serial 8\n"
         "area 2F6A616D2F706F6C6C73 1234\n"                                 // "/jam/polls"
         "question 21:1/200#7 21:1/200 3 live 2 1 0 0 0\n"                  //
         "content 21:1/200#7 18 3 1700000000 54656121 - 5061726B"           // "Tea!", no creator, "Park"
         " 596573 4E6F - - - - - - - - - - - - -\n"                         // "Yes", "No"
         "tally 21:1/200#7 21:1/300 4 1 5 1 2 2 0 0 0 0 0 0 0 0 0 0 0 0\n"  //
         "sent 21:1/200#7 3 1 2 1 1" +
         Fifteen("0").substr(4) +  // the remaining votes
         "\n"
         "question 21:1/100#2 21:1/100 -1 waiting 1 0 1 0 0\n"
         "heard 21:1/300 1700000100 4F74686572\n"  // "Other"
         "end\n";
}

class NetFileTest : public DoorTest {};

TEST_F(NetFileTest, TheWrittenDownFormatReads) {
  NetState s;
  std::string why;
  std::string text = SampleLines();
  ASSERT_TRUE(ParseNetState(text, &s, &why)) << why;
  EXPECT_EQ(s.board, "21:1/100");
  EXPECT_EQ(s.nextSerial, 8u);
  EXPECT_EQ(s.base, "/jam/polls");
  EXPECT_EQ(s.lastRead, 1234u);
  ASSERT_EQ(s.questions.size(), 2u);
  const NetQuestion& q = s.questions[0];
  EXPECT_EQ(q.gid, "21:1/200#7");
  EXPECT_EQ(q.origin, "21:1/200");
  EXPECT_EQ(q.record, 3);
  EXPECT_EQ(q.state, NetQuestionState::kLive);
  EXPECT_EQ(q.version, 2u);
  EXPECT_EQ(q.epoch, 1u);
  EXPECT_EQ(q.content.flags, kMultipleAnswerQuestion | kOneLineAnswers);
  EXPECT_EQ(q.content.answerCount, 3);
  EXPECT_EQ(q.content.created, 1700000000);
  EXPECT_EQ(q.content.text, "Tea!");
  EXPECT_EQ(q.content.creator, "");
  EXPECT_EQ(q.content.originName, "Park");
  EXPECT_EQ(q.content.lines[0], "Yes");
  EXPECT_EQ(q.content.lines[1], "No");
  EXPECT_EQ(q.content.lines[14], "");
  ASSERT_EQ(q.tallies.size(), 1u);
  NetTally other{.version = 4, .epoch = 1, .voters = 5, .votes = {1, 2, 2}};
  EXPECT_EQ(q.tallies.at("21:1/300"), other);
  NetTally sent{.version = 3, .epoch = 1, .voters = 2, .votes = {1, 1}};
  EXPECT_EQ(q.sentTally, sent);
  EXPECT_EQ(s.questions[1].state, NetQuestionState::kWaiting);
  EXPECT_EQ(s.questions[1].record, -1);
  EXPECT_EQ(s.questions[1].sentVersion, 1u);
  EXPECT_EQ(s.questions[1].content, NetContent());
  EXPECT_EQ(s.questions[1].sentTally, NetTally());
  ASSERT_EQ(s.boards.size(), 1u);
  EXPECT_EQ(s.boards.at("21:1/300").name, "Other");
  EXPECT_EQ(s.boards.at("21:1/300").lastHeard, 1700000100);
  // Written back as it came, but for the case of the hex and the lines the writer
  // always writes (every question's content).
  std::string back = FormatNetState(s);
  ASSERT_TRUE(ParseNetState(back, &s, &why)) << why;
  EXPECT_EQ(FormatNetState(s), back);
  EXPECT_TRUE(back.starts_with("BALLOTRA.NET 1\nboard 21:1/100\nserial 8\narea 2F6A616D2F706F6C6C73 1234\n")) << back;
  EXPECT_TRUE(back.ends_with("\nheard 21:1/300 1700000100 4F74686572\nend\n")) << back;
}

// Every field away from its default, every byte value somewhere in a text, texts
// at their longest, numbers at the ends of their ranges.
NetState FullState() {
  NetState s;
  s.board = "2:5020/1.7";
  s.nextSerial = 4294967295u;
  s.base = std::string("/srv/ftn/msgbase/poll s\n\r\0-", 27) + std::string(3900, '\xFF');
  s.lastRead = 4294967295u;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  for (int i = 0; i < 4; ++i) {
    NetQuestion q;
    q.origin = i % 2 ? s.board : "1:2/3";
    q.gid = q.origin + "#" + std::to_string(i == 3 ? 4294967295u : unsigned(i + 1));
    q.record = i == 0 ? 399 : i == 1 ? 0 : -1;
    q.state = NetQuestionState(i);
    q.version = 4294967295u - unsigned(i);
    q.epoch = unsigned(i) * 1000;
    q.content.text = all.substr(size_t(i) * 70, 70);
    for (int k = 0; k < kAnswerLineCount; ++k) q.content.lines[k] = all.substr(size_t(i * 15 + k) * 4 % 226, 30);
    q.content.lines[3] = "-";  // the empty text's mark, as a text
    q.content.answerCount = i % 2 ? 15 : 7;
    q.content.flags = uint8_t(i % 2 ? 0x7B : 0x6B);
    q.content.created = i % 2 ? INT32_MIN : INT32_MAX;
    q.content.creator = std::string(35, char(0xB0 + i));
    q.content.originName = std::string("\0\x1B[2J", 5) + std::string(30, 'N');
    for (int t = 0; t < 3; ++t) {
      NetTally tally{.version = unsigned(t + 1), .epoch = q.epoch, .voters = uint16_t(65535 - t)};
      for (int a = 0; a < kOneLineAnswerLimit; ++a) tally.votes[a] = uint16_t(a * 4369 + t);
      q.tallies["3:" + std::to_string(t) + "/1"] = tally;
    }
    q.sentVersion = unsigned(i);
    q.sentEpoch = unsigned(i) * 7;
    q.sentDelete = i == 2;
    q.sentTally = {.version = 9, .epoch = q.epoch, .voters = 65535, .votes = {65535, 0, 1}};
    s.questions.push_back(q);
  }
  s.boards["3:0/1"] = {.name = all.substr(0, 35), .lastHeard = INT64_MAX};
  s.boards["3:1/1"] = {.name = "", .lastHeard = 0};
  return s;
}

void ExpectSame(const NetState& a, const NetState& b) {
  EXPECT_EQ(a.board, b.board);
  EXPECT_EQ(a.nextSerial, b.nextSerial);
  EXPECT_EQ(a.base, b.base);
  EXPECT_EQ(a.lastRead, b.lastRead);
  ASSERT_EQ(a.questions.size(), b.questions.size());
  for (size_t i = 0; i < a.questions.size(); ++i) {
    SCOPED_TRACE(a.questions[i].gid);
    const NetQuestion &x = a.questions[i], &y = b.questions[i];
    EXPECT_EQ(x.gid, y.gid);
    EXPECT_EQ(x.origin, y.origin);
    EXPECT_EQ(x.record, y.record);
    EXPECT_EQ(x.state, y.state);
    EXPECT_EQ(x.version, y.version);
    EXPECT_EQ(x.epoch, y.epoch);
    EXPECT_EQ(x.content, y.content);
    EXPECT_EQ(x.tallies, y.tallies);
    EXPECT_EQ(x.sentVersion, y.sentVersion);
    EXPECT_EQ(x.sentEpoch, y.sentEpoch);
    EXPECT_EQ(x.sentDelete, y.sentDelete);
    EXPECT_EQ(x.sentTally, y.sentTally);
  }
  ASSERT_EQ(a.boards.size(), b.boards.size());
  for (const auto& [address, board] : a.boards) {
    ASSERT_TRUE(b.boards.count(address)) << address;
    EXPECT_EQ(board.name, b.boards.at(address).name);
    EXPECT_EQ(board.lastHeard, b.boards.at(address).lastHeard);
  }
}

TEST_F(NetFileTest, AFullStateComesBackThroughTheFile) {
  const NetState full = FullState();
  ASSERT_TRUE(WriteNetFile(full));
  NetState back;
  ASSERT_TRUE(ReadNetFile(&back));
  ExpectSame(full, back);
  // Printable ASCII lines only, whatever the texts hold, each within its bound.
  std::string text = *fake.GetFile(kNetFile);
  for (char c : text) ASSERT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << int(c);
  EXPECT_TRUE(text.starts_with("BALLOTRA.NET 1\n"));
  // Replaced whole, nothing left beside it.
  NetState other;
  other.board = "9:9/9";
  ASSERT_TRUE(WriteNetFile(other));
  ASSERT_TRUE(ReadNetFile(&back));
  ExpectSame(other, back);
  EXPECT_EQ(fake.FileNames(), std::set<std::string>{kNetFile});

  ASSERT_TRUE(WriteNewNetFile(full));
  EXPECT_EQ(fake.GetFile(kNewNetFile), text);
}

TEST_F(NetFileTest, AMissingFileIsAnEmptyStateAndADamagedOneIsRefused) {
  NetState s = FullState();
  ASSERT_TRUE(ReadNetFile(&s));
  ExpectSame(s, NetState());

  fake.PutFile(kNetFile, "BALLOTRA.NET 1\nboard 1:1/1\nserial x\nend\n");
  kit::Status why = ReadNetFile(&s);
  EXPECT_FALSE(why);
  EXPECT_EQ(why.ToString(), "BALLOTRA.NET: line 3: serial: serial \"x\" is not a number 0..4294967295");
  ExpectSame(s, NetState());
}

TEST_F(NetFileTest, FilesThatAreRefused) {
  const std::string head = "BALLOTRA.NET 1\n";
  const std::string question = "question 1:1/1#1 1:1/1 0 live 1 0 0 0 0\n";
  const std::string content = "content 1:1/1#1 16 2 0 41 - - 42 43" + Fifteen("-").substr(4) + "\n";
  const std::string tally = "tally 1:1/1#1 1:1/2 1 0 1" + Fifteen("1") + "\n";
  struct Case {
    const char* what;
    std::string text;
    int line;           // where the refusal points
    const char* about;  // a word of its reason
  };
  const Case cases[] = {
      {"empty", "", 1, "empty"},
      {"another file", "BALLOTRA.QST 1\nend\n", 1, "not a BALLOTRA.NET file"},
      {"a later version", "BALLOTRA.NET 2\nboard 1:1/1\nend\n", 1, "version \"2\""},
      {"no version", "BALLOTRA.NET\nend\n", 1, "not a BALLOTRA.NET file"},
      {"an unknown line", head + "board 1:1/1\ncolour red\nend\n", 3, "unknown kind"},
      {"an empty line", head + "\nend\n", 2, "unknown kind"},
      {"cut inside a line", head + "serial 12", 2, "cut short"},
      {"cut between lines", head + question, 3, "no end line"},
      {"a line after the end", head + "end\nserial 2\n", 3, "after the end"},
      {"CR LF lines", "BALLOTRA.NET 1\r\nend\r\n", 1, "control byte"},
      {"a byte above 126", head + "board 1:1/\xE9\nend\n", 2, "above 126"},
      {"a line too long", head + "heard 1:1/9 0 " + std::string(8200, 'A') + "\nend\n", 2, "longer than 8192"},
      {"two spaces", head + "serial  2\nend\n", 2, "empty field"},
      {"a space at the end", head + "serial 2 \nend\n", 2, "empty field"},
      {"too many fields", head + "serial 2 3\nend\n", 2, "more fields"},
      {"too few fields", head + "area 41\nend\n", 2, "too few"},
      {"serial 0", head + "serial 0\nend\n", 2, "serial 0"},
      {"serial past 32 bits", head + "serial 4294967296\nend\n", 2, "0..4294967295"},
      {"a leading zero", head + "serial 07\nend\n", 2, "not a number"},
      {"a sign", head + "serial +7\nend\n", 2, "not a number"},
      {"a second serial", head + "serial 2\nserial 3\nend\n", 3, "second serial"},
      {"an address with '#'", head + "board 1:1/1#2\nend\n", 2, "no address"},
      {"odd hex", head + "area 414 0\nend\n", 2, "hex digits"},
      {"no hex", head + "area 4G 0\nend\n", 2, "no hex digit"},
      {"a base too long", head + "area " + std::string(8002, 'A') + " 0\nend\n", 2, "at most 4000"},
      {"a gid of another origin", head + "question 1:1/2#1 1:1/1 0 live 1 0 0 0 0\nend\n", 2, "gid"},
      {"a gid without serial", head + "question 1:1/1# 1:1/1 0 live 1 0 0 0 0\nend\n", 2, "gid"},
      {"a gid of serial 0", head + "question 1:1/1#0 1:1/1 0 live 1 0 0 0 0\nend\n", 2, "gid"},
      {"record 400", head + "question 1:1/1#1 1:1/1 400 live 1 0 0 0 0\nend\n", 2, "record \"400\""},
      {"record -2", head + "question 1:1/1#1 1:1/1 -2 live 1 0 0 0 0\nend\n", 2, "record \"-2\""},
      {"an unknown state", head + "question 1:1/1#1 1:1/1 0 alive 1 0 0 0 0\nend\n", 2, "state"},
      {"sent delete 2", head + "question 1:1/1#1 1:1/1 0 live 1 0 0 0 2\nend\n", 2, "0..1"},
      {"a duplicate gid", head + question + "question 1:1/1#1 1:1/1 1 live 1 0 0 0 0\nend\n", 3, "second question"},
      {"content before a question", head + content + "end\n", 2, "before any question"},
      {"content of another gid", head + question + "content 1:1/1#2 0 0 0 - - -" + Fifteen("-") + "\nend\n", 3,
       "another gid"},
      {"a second content", head + question + content + content + "end\n", 4, "second content"},
      {"a flag the origin never sets", head + question + "content 1:1/1#1 4 0 0 - - -" + Fifteen("-") + "\nend\n", 3,
       "flags"},
      {"eight answers on two lines", head + question + "content 1:1/1#1 0 8 0 - - -" + Fifteen("-") + "\nend\n", 3,
       "0..7"},
      {"sixteen answers", head + question + "content 1:1/1#1 16 16 0 - - -" + Fifteen("-") + "\nend\n", 3, "0..15"},
      {"created past 32 bits", head + question + "content 1:1/1#1 0 0 2147483648 - - -" + Fifteen("-") + "\nend\n", 3,
       "created"},
      {"created -0", head + question + "content 1:1/1#1 0 0 -0 - - -" + Fifteen("-") + "\nend\n", 3, "created"},
      {"a text too long",
       head + question + "content 1:1/1#1 0 0 0 " + std::string(142, '4') + " - -" + Fifteen("-") + "\nend\n", 3,
       "at most 70"},
      {"an answer line too long",
       head + question + "content 1:1/1#1 0 0 0 - - - " + std::string(62, '5') + Fifteen("-").substr(2) + "\nend\n", 3,
       "at most 30"},
      {"fourteen answer lines", head + question + "content 1:1/1#1 0 0 0 - - -" + Fifteen("-").substr(2) + "\nend\n", 3,
       "too few"},
      {"votes past 16 bits", head + question + "tally 1:1/1#1 1:1/2 1 0 1" + Fifteen("65536") + "\nend\n", 3,
       "0..65535"},
      {"voters past 16 bits", head + question + "tally 1:1/1#1 1:1/2 1 0 65536" + Fifteen("0") + "\nend\n", 3,
       "voters"},
      {"sixteen votes", head + question + "tally 1:1/1#1 1:1/2 1 0 1" + Fifteen("0") + " 0\nend\n", 3, "more fields"},
      {"a second tally of a board", head + question + tally + tally + "end\n", 4, "second tally"},
      {"a second sent",
       head + question + "sent 1:1/1#1 1 0 1" + Fifteen("0") + "\nsent 1:1/1#1 1 0 1" + Fifteen("0") + "\nend\n", 4,
       "second sent"},
      {"a second heard of a board", head + "heard 1:1/2 0 -\nheard 1:1/2 5 -\nend\n", 3, "second heard"},
      {"heard in the future past 63 bits", head + "heard 1:1/2 9223372036854775808 -\nend\n", 2, "last heard"},
      {"a name too long", head + "heard 1:1/2 0 " + std::string(72, '6') + "\nend\n", 2, "at most 35"},
  };
  // The table's own pieces make a sound file.
  NetState s;
  std::string why;
  ASSERT_TRUE(ParseNetState(head + question + content + tally + "end\n", &s, &why)) << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s = FullState();
    why.clear();
    EXPECT_FALSE(ParseNetState(c.text, &s, &why));
    EXPECT_TRUE(why.starts_with("line " + std::to_string(c.line) + ": ")) << why;
    EXPECT_NE(why.find(c.about), std::string::npos) << why;
    EXPECT_TRUE(s.questions.empty() && s.board.empty()) << "a refused file leaves an empty state";
  }
}

TEST_F(NetFileTest, RenumberingAfterAPack) {
  struct Case {
    const char* what;
    std::string origin;
    int record;
    NetQuestionState state;
    int record2;  // after
    NetQuestionState state2;
    bool sentDelete2;
  };
  using S = NetQuestionState;
  const std::string own = "21:1/100", foreign = "21:1/200";
  // Records 0, 1 and 4 are taken out; 2 and 3 move down to 0 and 1; 5 to 2.
  const std::vector<int> newNumber{-1, -1, 0, 1, -1, 2};
  const Case cases[] = {
      {"own, taken out", own, 0, S::kLive, -1, S::kDeleted, false},
      {"foreign, taken out", foreign, 1, S::kLive, -1, S::kDropped, true},
      {"own, moved down", own, 2, S::kLive, 0, S::kLive, true},
      {"foreign, moved down", foreign, 3, S::kLive, 1, S::kLive, true},
      {"deleted by its origin already", foreign, 4, S::kDeleted, -1, S::kDeleted, true},
      {"past the map", foreign, 7, S::kLive, -1, S::kDropped, true},
      {"waiting", foreign, -1, S::kWaiting, -1, S::kWaiting, true},
      {"own, deleted before", own, -1, S::kDeleted, -1, S::kDeleted, true},
      {"dropped before", foreign, -1, S::kDropped, -1, S::kDropped, true},
      {"kept at the end", own, 5, S::kLive, 2, S::kLive, true},
  };
  NetState s;
  s.board = own;
  for (size_t i = 0; i < std::size(cases); ++i) {
    NetQuestion q;
    q.origin = cases[i].origin;
    q.gid = q.origin + "#" + std::to_string(i + 1);
    q.record = cases[i].record;
    q.state = cases[i].state;
    q.sentDelete = true;  // shows which ones have a deletion still to send
    q.sentVersion = 3;
    s.questions.push_back(q);
  }
  RenumberNet(s, newNumber);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const NetQuestion& q = s.questions[i];
    EXPECT_EQ(q.record, cases[i].record2);
    EXPECT_EQ(q.state, cases[i].state2);
    EXPECT_EQ(q.sentDelete, cases[i].sentDelete2);
    EXPECT_EQ(q.sentVersion, 3u);
  }
  // Found by their new numbers and by gid; not where a question was taken out.
  EXPECT_EQ(FindByRecord(s, 0), &s.questions[2]);
  EXPECT_EQ(FindByRecord(s, 2), &s.questions[9]);
  EXPECT_EQ(FindByRecord(s, 3), nullptr);
  EXPECT_EQ(FindByRecord(s, -1), nullptr);
  EXPECT_EQ(FindByGid(s, foreign + "#4"), &s.questions[3]);
  EXPECT_EQ(FindByGid(s, foreign + "#44"), nullptr);
}

}  // namespace
