// Poll messages: the machine lines as another board's reader sees them, the parser
// against hostile lines, the text a person reads, the standard kludges and the key
// file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "network/message.h"
#include "records/records.h"
#include "testing/door_test.h"

namespace {

using net::PollKind;
using net::PollMessage;
using Lines = std::vector<std::string>;

constexpr char kKey[] = "k3y";

// The question every board of the layout's first version writes this way: its
// lines and MAC worked out apart from the code (Python's base64 and hmac).
const Lines kGoldenQuestion = {
    "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100",
    "BALLOTRA-N: QWxwaGEgQkJT",
    "BALLOTRA-Q: 2 16 2 1700000000",
    "BALLOTRA-T: QmVzdCBlZGl0b3I/",
    "BALLOTRA-C: U3lzb3A=",
    "BALLOTRA-A: 0 dmk=",
    "BALLOTRA-A: 1 gWJlcg==",
};
constexpr char kGoldenMac[] = "BALLOTRA-MAC: d58f6f0b48116370200dbab24528c610353df4b0bea33ff4ca15f59ce543dfa4";

PollMessage GoldenQuestion() {
  PollMessage m;
  m.kind = PollKind::kQuestion;
  m.board = {21, 1, 100, 0};
  m.gid = "21:1/100#7";
  m.version = 3;
  m.epoch = 2;
  m.content.text = "Best editor?";
  m.content.lines[0] = "vi";
  m.content.lines[1] =
      "\x81"
      "ber";
  m.content.answerCount = 2;
  m.content.flags = kOneLineAnswers;
  m.content.created = 1700000000;
  m.content.creator = "Sysop";
  m.content.originName = "Alpha BBS";
  m.boardName = "Alpha BBS";
  return m;
}

PollMessage Tally() {
  PollMessage m;
  m.kind = PollKind::kTally;
  m.board = {21, 1, 101, 0};
  m.gid = "21:1/100#7";
  m.version = 9;
  m.epoch = 2;
  m.tally.version = 9;
  m.tally.epoch = 2;
  m.tally.voters = 65535;
  m.tally.votes[0] = 12;
  m.tally.votes[1] = 65535;
  m.tally.votes[14] = 1;
  m.boardName = "Beta";
  return m;
}

std::string Mac(const Lines& lines) {
  std::string data;
  for (const std::string& line : lines) data += (data.empty() ? "" : "\n") + line;
  unsigned char digest[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kKey, 3, reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return "BALLOTRA-MAC: " + hex;
}

void ExpectSameMessage(const PollMessage& got, const PollMessage& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.board, want.board);
  EXPECT_EQ(got.gid, want.gid);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.epoch, want.epoch);
  EXPECT_EQ(got.boardName, want.boardName);
  if (want.kind == PollKind::kQuestion) {
    EXPECT_EQ(got.content, want.content);
  }
  if (want.kind == PollKind::kTally) {
    EXPECT_EQ(got.tally, want.tally);
  }
}

TEST(MachineLines, TheQuestionIsWrittenAsTheLayoutSays) {
  EXPECT_EQ(net::MachineLines(GoldenQuestion(), ""), kGoldenQuestion);
  Lines signedLines = kGoldenQuestion;
  signedLines.push_back(kGoldenMac);
  EXPECT_EQ(net::MachineLines(GoldenQuestion(), kKey), signedLines);
}

TEST(MachineLines, EveryKindComesBackAsItWasWithAndWithoutAKey) {
  PollMessage question = GoldenQuestion();
  question.content.flags = kMultipleAnswerQuestion | kAnonymous | kNeverDelete;  // two-line answers
  question.content.answerCount = 7;
  for (int i = 0; i < kAnswerLineCount; ++i) question.content.lines[i] = std::string(30, char('A' + i));
  question.content.lines[3].clear();  // an empty second line in the middle
  question.content.text = std::string(70, '\xDB');
  question.content.creator.clear();
  question.content.created = -5;
  question.boardName = question.content.originName = std::string(35, 'N');

  PollMessage empty = GoldenQuestion();  // no answers yet: callers add them
  empty.content = {};
  empty.content.flags = kCanAddAnswers | kMultipleAddsPerUser;
  empty.boardName.clear();

  PollMessage deletion;
  deletion.kind = PollKind::kDelete;
  deletion.board = {2, 5020, 1, 7};
  deletion.gid = "2:5020/1.7#4294967295";
  deletion.version = 4294967295u;
  deletion.boardName = "Point";

  PollMessage reset = deletion;
  reset.kind = PollKind::kReset;
  reset.version = 5;
  reset.epoch = 3;

  for (const PollMessage& m : {GoldenQuestion(), question, empty, Tally(), deletion, reset}) {
    for (const char* key : {"", kKey}) {
      SCOPED_TRACE(net::MachineLines(m, key)[0] + (key[0] ? " signed" : ""));
      std::string why;
      std::optional<PollMessage> back = net::ParseMachineLines(net::MachineLines(m, key), key, &why);
      ASSERT_TRUE(back) << why;
      ExpectSameMessage(*back, m);
      for (const std::string& line : net::MachineLines(m, key)) {
        for (char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << line;
        EXPECT_NE(line.back(), ' ') << line;
      }
    }
  }
}

TEST(MachineLines, OtherKludgesAroundOursAreLeftAlone) {
  Lines lines = {"MSGID: 21:1/100 12345678", "PID: other 1", "BALLOTRAX: 1", "TZUTC: 0000"};
  lines.insert(lines.begin() + 2, kGoldenQuestion.begin(), kGoldenQuestion.begin() + 4);
  lines.push_back("CHRS: CP437 2");
  lines.insert(lines.end(), kGoldenQuestion.begin() + 4, kGoldenQuestion.end());
  lines.push_back("SEEN-BY: 1/100");
  std::string why;
  std::optional<PollMessage> back = net::ParseMachineLines(lines, "", &why);
  ASSERT_TRUE(back) << why;
  ExpectSameMessage(*back, GoldenQuestion());
}

TEST(MachineLines, WithoutAKeyTheMacLineIsIgnored) {
  Lines lines = kGoldenQuestion;
  lines.push_back("BALLOTRA-MAC: not even hex");
  std::string why;
  EXPECT_TRUE(net::ParseMachineLines(lines, "", &why)) << why;
}

TEST(MachineLines, ControlBytesInTextsAreFilteredOut) {
  PollMessage m = GoldenQuestion();
  m.content.text = "Q\x1B[2J\x07?\x7F";
  m.content.lines[0] = "\r\nvi";
  m.boardName = "A\tB";
  std::optional<PollMessage> back = net::ParseMachineLines(net::MachineLines(m, kKey), kKey, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->content.text, "Q[2J?");
  EXPECT_EQ(back->content.lines[0], "vi");
  EXPECT_EQ(back->content.lines[1],
            "\x81"
            "ber");  // CP437 letters stay
  EXPECT_EQ(back->boardName, "AB");
  EXPECT_EQ(back->content.originName, "AB");
}

// Lines changed from a good message; every one must be refused, as it is and once
// more signed with the key (a signed message is no more trusted than another).
TEST(MachineLines, HostileLinesAreRefused) {
  using Edit = std::function<void(Lines&)>;
  auto set = [](size_t i, std::string line) -> Edit { return [=](Lines& l) { l.at(i) = line; }; };
  auto drop = [](size_t i) -> Edit { return [=](Lines& l) { l.erase(l.begin() + long(i)); }; };
  auto add = [](size_t i, std::string line) -> Edit { return [=](Lines& l) { l.insert(l.begin() + long(i), line); }; };
  const Lines tally = net::MachineLines(Tally(), "");
  ASSERT_EQ(tally.size(), 3u);
  const std::string zeros = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  struct Case {
    const char* what;
    Edit edit;
    bool isTally = false;
  };
  const Case cases[] = {
      {"no lines of ours",
       [](Lines& l) {
         l = {"PID: x", "MSGID: 21:1/100 1"};
       }},
      {"an escape in a line", set(1, "BALLOTRA-N: QWx\x1bwaGE=")},
      {"a CR in a line", set(2, "BALLOTRA-Q: 2 16 2 1700000000\r")},
      {"a byte past ASCII", set(3, "BALLOTRA-T: \xC3\xA4")},
      {"the header missing", drop(0)},
      {"the name missing", drop(1)},
      {"the Q line missing", drop(2)},
      {"the text missing", drop(3)},
      {"the creator missing", drop(4)},
      {"the header twice", add(1, kGoldenQuestion[0])},
      {"the text twice", add(4, kGoldenQuestion[3])},
      {"an answer line twice", add(6, kGoldenQuestion[5])},
      {"answer lines out of order", [](Lines& l) { std::swap(l[5], l[6]); }},
      {"lines out of order", [](Lines& l) { std::swap(l[3], l[4]); }},
      {"an unknown line of ours", add(7, "BALLOTRA-X: 1")},
      {"a tally's line in a question", add(7, "BALLOTRA-V: 2 1 1" + zeros)},
      {"a header cut short", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3")},
      {"a header too long", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100 x")},
      {"two spaces", set(0, "BALLOTRA: 1 QUESTION  21:1/100#7 3 21:1/100")},
      {"a trailing space", set(2, "BALLOTRA-Q: 2 16 2 1700000000 ")},
      {"no space after the colon", set(1, "BALLOTRA-N:QWxwaGEgQkJT")},
      {"an unknown layout version", set(0, "BALLOTRA: 2 QUESTION 21:1/100#7 3 21:1/100")},
      {"layout version 01", set(0, "BALLOTRA: 01 QUESTION 21:1/100#7 3 21:1/100")},
      {"an unknown kind", set(0, "BALLOTRA: 1 VOTE 21:1/100#7 3 21:1/100")},
      {"a kind in lower case", set(0, "BALLOTRA: 1 question 21:1/100#7 3 21:1/100")},
      {"a board with leading zeros", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/0100")},
      {"a board with a domain", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100@fidonet")},
      {"a board with point 0", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100.0")},
      {"a board that is a name", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 Alpha")},
      {"a question not from its origin", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/101")},
      {"a gid without serial", set(0, "BALLOTRA: 1 QUESTION 21:1/100# 3 21:1/100")},
      {"a gid without #", set(0, "BALLOTRA: 1 QUESTION 21:1/100 3 21:1/100")},
      {"a gid serial past 32 bits", set(0, "BALLOTRA: 1 QUESTION 21:1/100#4294967296 3 21:1/100")},
      {"a version past 32 bits", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 4294967296 21:1/100")},
      {"a negative version", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 -3 21:1/100")},
      {"a version with leading zeros", set(0, "BALLOTRA: 1 QUESTION 21:1/100#7 03 21:1/100")},
      {"AnswerCount 99", set(2, "BALLOTRA-Q: 2 16 99 1700000000")},
      {"AnswerCount 16 on one line each", set(2, "BALLOTRA-Q: 2 16 16 1700000000")},
      {"AnswerCount 8 on two lines each", set(2, "BALLOTRA-Q: 2 0 8 1700000000")},
      {"AnswerCount -1", set(2, "BALLOTRA-Q: 2 16 -1 1700000000")},
      {"the Forced flag", set(2, "BALLOTRA-Q: 2 144 2 1700000000")},
      {"the Deleted flag", set(2, "BALLOTRA-Q: 2 20 2 1700000000")},
      {"flags past a byte", set(2, "BALLOTRA-Q: 2 272 2 1700000000")},
      {"a created time past 32 bits", set(2, "BALLOTRA-Q: 2 16 2 2147483648")},
      {"a created time of -0", set(2, "BALLOTRA-Q: 2 16 2 -0")},
      {"an epoch in hex", set(2, "BALLOTRA-Q: 0x2 16 2 1700000000")},
      {"a text of 71 bytes", set(3, "BALLOTRA-T: " + std::string(92, 'Q') + "UUU=")},
      {"an answer line of 31 bytes", set(5, "BALLOTRA-A: 0 " + std::string(40, 'Q') + "UQ==")},
      {"a creator of 36 bytes", set(4, "BALLOTRA-C: " + std::string(48, 'Q'))},
      {"a board name of 36 bytes", set(1, "BALLOTRA-N: " + std::string(48, 'Q'))},
      {"an answer line 15", set(6, "BALLOTRA-A: 15 dmk=")},
      {"an answer line without text", set(6, "BALLOTRA-A: 1")},
      {"base64 cut short", set(3, "BALLOTRA-T: QmVzdCBlZGl0b3I")},
      {"base64 with a bad letter", set(3, "BALLOTRA-T: QmVzdCBlZGl0b3I!")},
      {"base64 padding inside", set(3, "BALLOTRA-T: Qm==dCBlZGl0b3I/")},
      {"base64 padding apart", set(4, "BALLOTRA-C: U3lzb3=A")},
      {"base64 with stray bits", set(4, "BALLOTRA-C: U3lzb3B=")},
      {"base64 URL letters", set(3, "BALLOTRA-T: QmVzdCBlZGl0b3I_")},
      {"an empty text spelt as nothing", set(4, "BALLOTRA-C: ")},
      {"a message over 64 KiB", [](Lines& l) { l.insert(l.begin(), std::string(net::kMaxMessageBytes - 100, 'x')); }},
      {"a tally's voters past 65535", set(2, "BALLOTRA-V: 2 65536 1" + zeros), true},
      {"a tally's votes past 65535", set(2, "BALLOTRA-V: 2 1 65536" + zeros), true},
      {"a tally's votes far past 65535", set(2, "BALLOTRA-V: 2 1 99999999999999999999" + zeros), true},
      {"a tally of 14 answers", set(2, "BALLOTRA-V: 2 1 1" + zeros.substr(2)), true},
      {"a tally of 16 answers", set(2, "BALLOTRA-V: 2 1 1 0" + zeros), true},
      {"a tally without its votes", drop(2), true},
      {"a tally with a question's line", add(3, kGoldenQuestion[2]), true},
      {"a tally with a gid that is none", set(0, "BALLOTRA: 1 TALLY 21:1/100 9 21:1/101"), true},
      {"a delete with a reset's line",
       [](Lines& l) {
         l = {"BALLOTRA: 1 DELETE 21:1/100#7 3 21:1/100", "BALLOTRA-N: -", "BALLOTRA-R: 4"};
       }},
      {"a reset without its epoch", [](Lines& l) { l = {"BALLOTRA: 1 RESET 21:1/100#7 3 21:1/100", "BALLOTRA-N: -"}; }},
      {"a delete from another board",
       [](Lines& l) { l = {"BALLOTRA: 1 DELETE 21:1/100#7 3 21:1/101", "BALLOTRA-N: -"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines = c.isTally ? tally : kGoldenQuestion;
    c.edit(lines);
    std::string why;
    EXPECT_FALSE(net::ParseMachineLines(lines, "", &why));
    EXPECT_FALSE(why.empty());
    Lines ours;
    for (const std::string& line : lines)
      if (line.starts_with("BALLOTRA")) ours.push_back(line);
    lines.push_back(Mac(ours));
    EXPECT_FALSE(net::ParseMachineLines(lines, kKey, &why)) << "signed";
  }
  // The bounds of the table's cases, just inside: taken.
  const Case inside[] = {
      {"AnswerCount 15 on one line each", set(2, "BALLOTRA-Q: 2 16 15 1700000000")},
      {"AnswerCount 7 on two lines each", set(2, "BALLOTRA-Q: 2 0 7 1700000000")},
      {"a text of 70 bytes", set(3, "BALLOTRA-T: " + std::string(92, 'Q') + "UQ==")},
      {"answer line 14", set(6, "BALLOTRA-A: 14 dmk=")},
      {"a created time of -2147483648", set(2, "BALLOTRA-Q: 2 16 2 -2147483648")},
      {"a message of 64 KiB", [](Lines& l) { l.insert(l.begin(), std::string(net::kMaxMessageBytes - 300, 'x')); }},
      {"a tally of 65535 each", set(2, "BALLOTRA-V: 4294967295 65535 65535" + zeros), true},
  };
  for (const Case& c : inside) {
    SCOPED_TRACE(c.what);
    Lines lines = c.isTally ? tally : kGoldenQuestion;
    c.edit(lines);
    std::string why;
    EXPECT_TRUE(net::ParseMachineLines(lines, "", &why)) << why;
  }
}

// Every byte outside printable ASCII, at every place of a line (the first bytes,
// the middle, the last), is refused; the line as it was is taken.
TEST(MachineLines, ABadByteAnywhereInALineOfOursIsRefused) {
  const std::string line = kGoldenQuestion[3];  // "BALLOTRA-T: QmVzdCBlZGl0b3I/", 28 bytes
  for (char bad : {'\x00', '\x01', '\x1F', '\x7F', '\x80', '\xC3', '\xFF'}) {
    for (size_t at = 0; at < line.size(); ++at) {
      SCOPED_TRACE("byte " + std::to_string(uint8_t(bad)) + " at " + std::to_string(at));
      Lines lines = kGoldenQuestion;
      lines[3][at] = bad;
      std::string why;
      EXPECT_FALSE(net::ParseMachineLines(lines, "", &why));
      // A line whose tag the byte spoils is no line of ours but an unknown one missing.
      if (at >= 11) {
        EXPECT_EQ(why, "control or non-ASCII bytes in a BALLOTRA line");
      }
    }
  }
  EXPECT_TRUE(net::ParseMachineLines(kGoldenQuestion, "", nullptr));
}

// An import parses every message into the same PollMessage: nothing of the one
// before (a question's texts, a refused message's fields) is left in the next.
TEST(MachineLines, ParsedIntoAMessageUsedBeforeItComesOutAsNew) {
  PollMessage into;
  std::string why;
  ASSERT_TRUE(net::ParseMachineLines(kGoldenQuestion, "", &into, &why)) << why;
  ExpectSameMessage(into, GoldenQuestion());
  ASSERT_TRUE(net::ParseMachineLines(net::MachineLines(Tally(), ""), "", &into, &why)) << why;
  ExpectSameMessage(into, Tally());
  EXPECT_EQ(into.content, NetContent{});
  Lines cut = kGoldenQuestion;
  cut.resize(4);  // no creator: refused once the texts before it are in
  EXPECT_FALSE(net::ParseMachineLines(cut, "", &into, &why));
  ASSERT_TRUE(net::ParseMachineLines(net::MachineLines(Tally(), kKey), kKey, &into, &why)) << why;
  ExpectSameMessage(into, Tally());
  EXPECT_EQ(into.content, NetContent{});
}

TEST(MachineLines, WithAKeyOnlyTheRightMacAsTheLastLineOfOursIsTaken) {
  Lines good = kGoldenQuestion;
  good.push_back(kGoldenMac);
  std::string why;
  ASSERT_TRUE(net::ParseMachineLines(good, kKey, &why)) << why;
  good.push_back("SEEN-BY: 1/100");  // a line not ours after the MAC is no matter
  ASSERT_TRUE(net::ParseMachineLines(good, kKey, &why)) << why;

  std::string flipped = kGoldenMac;
  flipped.back() = flipped.back() == '4' ? '5' : '4';
  std::string upper = kGoldenMac;
  for (char& c : upper)
    if (c >= 'a' && c <= 'f') c = char(c - 32);
  struct Case {
    const char* what;
    Lines lines;
    const char* key;
  };
  auto with = [](std::vector<std::string> extra) {
    Lines lines = kGoldenQuestion;
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
  };
  Lines changedText = with({kGoldenMac});
  changedText[3] = "BALLOTRA-T: QmVzdCBlZGl0b3Ih";  // "Best editor!"
  const Case cases[] = {
      {"no MAC", kGoldenQuestion, kKey},
      {"one bit off", with({flipped}), kKey},
      {"upper-case hex", with({upper}), kKey},
      {"cut short", with({std::string(kGoldenMac).substr(0, 70)}), kKey},
      {"empty", with({"BALLOTRA-MAC: "}), kKey},
      {"twice", with({kGoldenMac, kGoldenMac}), kKey},
      {"a line of ours after it", with({kGoldenMac, "BALLOTRA-A: 2 dmk="}), kKey},
      {"a text changed after signing", changedText, kKey},
      {"another key", with({kGoldenMac}), "k3z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(net::ParseMachineLines(c.lines, c.key, &why));
    EXPECT_NE(why.find("MAC"), std::string::npos) << why;
  }
}

TEST(Gid, MadeAndSplit) {
  EXPECT_EQ(net::MakeGid({21, 1, 100, 0}, 7), "21:1/100#7");
  EXPECT_EQ(net::MakeGid({2, 5020, 1, 3}, 4294967295u), "2:5020/1.3#4294967295");
  auto gid = net::ParseGid("2:5020/1.3#4294967295");
  ASSERT_TRUE(gid);
  EXPECT_EQ(gid->first, (net::Address{2, 5020, 1, 3}));
  EXPECT_EQ(gid->second, 4294967295u);
  for (const char* bad : {"21:1/100", "21:1/100#", "#7", "21:1/100#07", "21:1/100#7#8", "21:1/100#-7", "21:1/100# 7",
                          "21:1/100#4294967296", "21:1/0100#7", "21:1/100 #7", "21:1/100#7 "})
    EXPECT_FALSE(net::ParseGid(bad)) << bad;
}

TEST(MessageText, TheSubjectSaysWhatAndIsCutToItsField) {
  PollMessage m = GoldenQuestion();
  EXPECT_EQ(net::Subject(m), "Poll: Best editor?");
  m.kind = PollKind::kTally;
  EXPECT_EQ(net::Subject(m), "Votes: Best editor?");
  m.content.text = std::string(60, 'x') + "\x1B" + std::string(9, 'y');
  EXPECT_EQ(net::Subject(m), "Votes: " + std::string(60, 'x') + "yyyy");
  EXPECT_EQ(net::Subject(m).size(), 71u);
}

TEST(MessageText, TheQuestionReadsAsAPoll) {
  EXPECT_EQ(net::Body(GoldenQuestion()),
            "Question: Best editor?\r"
            "\r"
            "  1. vi\r"
            "  2. \x81"
            "ber\r"
            "\r"
            "Asked by Sysop at Alpha BBS.\r"
            "Answer it on any board of the network.\r");

  PollMessage two = GoldenQuestion();  // two lines an answer, the second indented
  two.content.flags = kMultipleAnswerQuestion | kAnonymous;
  two.content.creator.clear();
  two.content.lines[0] = "Yes,";
  two.content.lines[1] = "certainly";
  two.content.lines[2] = "No\x07";
  two.content.lines[3] = "";
  two.content.lines[4] = "not counted";
  const std::string body = net::Body(two);
  EXPECT_EQ(body,
            "Question: Best editor?\r"
            "\r"
            "  1. Yes,\r"
            "     certainly\r"
            "  2. No\r"
            "\r"
            "More than one answer may be chosen.\r"
            "\r"
            "Asked at Alpha BBS.\r"
            "Answer it on any board of the network.\r");
}

TEST(MessageText, ATallyShowsTheBoardsNumbersByAnswer) {
  PollMessage m = Tally();
  m.content = GoldenQuestion().content;
  m.tally.voters = 5;
  m.tally.votes[1] = 3;
  EXPECT_EQ(net::Body(m),
            "Question: Best editor?\r"
            "\r"
            "Votes from Beta:\r"
            "\r"
            "  1. vi: 12\r"
            "  2. \x81"
            "ber: 3\r"
            "\r"
            "Voters: 5\r");
  for (PollKind kind : {PollKind::kQuestion, PollKind::kTally, PollKind::kDelete, PollKind::kReset}) {
    m.kind = kind;
    const std::string text = net::Body(m);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(text.starts_with("Question: Best editor?\r"));
    EXPECT_EQ(text.back(), '\r');
  }
}

TEST(StandardKludges, AResendIsADupeAndEveryOtherMessageIsNot) {
  const PollMessage q = GoldenQuestion();
  const auto kludges = net::StandardKludges(q, "3.2");
  ASSERT_EQ(kludges.size(), 4u);
  ASSERT_TRUE(kludges[0].starts_with("MSGID: 21:1/100 "));
  const std::string serial = kludges[0].substr(16);
  ASSERT_EQ(serial.size(), 8u);
  for (char c : serial) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << serial;
  EXPECT_EQ(kludges[1], "PID: ballotra 3.2");
  EXPECT_EQ(kludges[2], "CHRS: CP437 2");
  EXPECT_EQ(kludges[3], "TZUTC: 0000");
  EXPECT_EQ(net::StandardKludges(q, "9.9")[0], kludges[0]);

  PollMessage changedText = q;
  changedText.content.text = "Another";
  EXPECT_EQ(net::StandardKludges(changedText, "3.2")[0], kludges[0]);  // the same version: the same message
  PollMessage later = q;
  later.version = 4;
  PollMessage reset = q;
  reset.kind = PollKind::kReset;
  PollMessage nextReset = reset;
  nextReset.epoch = 3;
  PollMessage otherGid = q;
  otherGid.gid = "21:1/100#8";
  PollMessage tally = Tally();
  PollMessage nextTally = tally;
  nextTally.tally.version = 10;
  std::set<std::string> ids = {kludges[0]};
  for (const PollMessage& m : {later, reset, nextReset, otherGid, tally, nextTally})
    EXPECT_TRUE(ids.insert(net::StandardKludges(m, "3.2")[0]).second) << net::StandardKludges(m, "3.2")[0];
  EXPECT_TRUE(net::StandardKludges(tally, "3.2")[0].starts_with("MSGID: 21:1/101 "));
}

TEST(StandardKludges, TheMsgidNamesItsBoard) {
  EXPECT_EQ(net::MsgidAddress("21:1/100 6b2e4979"), (net::Address{21, 1, 100, 0}));
  EXPECT_EQ(net::MsgidAddress("2:5020/1.3 ABCDEF01"), (net::Address{2, 5020, 1, 3}));
  for (const char* bad : {"21:1/100", "21:1/100 6b2e497", "21:1/100 6b2e49799", "21:1/100  6b2e4979",
                          "21:1/100@fidonet 6b2e4979", "21:1/100 6b2e497g", "x 6b2e4979", ""})
    EXPECT_FALSE(net::MsgidAddress(bad)) << bad;
}

class KeyFileTest : public DoorTest {};

TEST_F(KeyFileTest, OnlyTheOwnersFileIsTakenWithoutItsLineEnd) {
  struct Case {
    const char* bytes;
    uint32_t bits;
    const char* key;  // nullptr: refused
  };
  const Case cases[] = {
      {"s3cret\r\n", 0600, "s3cret"},
      {"s3cret\n\n", 0400, "s3cret"},
      {"two words \n", 0700, "two words "},
      {"\x01\xFFkey", 0600, "\x01\xFFkey"},
      {"s3cret", 0640, nullptr},
      {"s3cret", 0604, nullptr},
      {"s3cret", 0620, nullptr},
      {"s3cret", 0602, nullptr},
      {"s3cret", 0644, nullptr},
      {"\r\n", 0600, nullptr},
      {"", 0600, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SCOPED_TRACE(c.bits);
    NewCase();
    fake.PutFile("net.key", c.bytes);
    fake.SetPermissionBits("net.key", c.bits);
    std::string key = "old";
    kit::Status status = net::ReadKeyFile("net.key", &key);
    if (c.key) {
      EXPECT_TRUE(status) << status.ToString();
      EXPECT_EQ(key, c.key);
    } else {
      EXPECT_FALSE(status);
      EXPECT_EQ(key, "");
      EXPECT_NE(status.ToString().find("net.key"), std::string::npos) << status.ToString();
    }
  }
  NewCase();
  std::string key;
  EXPECT_TRUE(net::ReadKeyFile("missing.key", &key).IsMissing());
  fake.PutFile("long.key", std::string(5000, 'k'));
  fake.SetPermissionBits("long.key", 0600);
  EXPECT_FALSE(net::ReadKeyFile("long.key", &key));
  fake.PutFile("max.key", std::string(4096, 'k') + "\n");
  fake.SetPermissionBits("max.key", 0600);
  EXPECT_TRUE(net::ReadKeyFile(fake.PathOf("max.key"), &key));  // an absolute path as NetworkKey gives it
  EXPECT_EQ(key.size(), 4096u);
  // Not a regular file: a directory cannot be a key however private.
  fake.MakeDirectory("dir.key");
  fake.SetPermissionBits("dir.key", 0700);
  EXPECT_FALSE(net::ReadKeyFile("dir.key", &key));
}

}  // namespace
