// Records against their published byte layout: expected bytes are put together
// here from the offsets, never from the encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v & 0xFF);
  b[at + 1] = uint8_t(v >> 8);
}

// A question record with something distinct in every field and junk behind
// every NUL, so a field read from the wrong place or a lost byte shows.
Bytes SampleQuestion() {
  Bytes b(610, 0xEE);
  Put(b, 0, std::string("Best colour?\0junk", 17));
  for (int k = 0; k < 15; ++k) Put(b, 71 + 31 * k, "line" + std::to_string(k) + std::string("\0x", 2));
  b[536] = 5;
  for (int i = 0; i < 15; ++i) Put16(b, 537 + 2 * i, uint16_t(0x0100 * (i + 1) + i));
  Put16(b, 567, 0xBEEF);
  b[569] = 0x95;  // one-line answers, forced, can add, anonymous
  Put(b, 570, std::string("Jane Doe\0zz", 11));
  b[606] = 0x78, b[607] = 0x56, b[608] = 0x34, b[609] = 0x92;  // negative: bit 31 set
  return b;
}

TEST(RecordsTest, QuestionFieldsComeFromTheirOffsets) {
  Bytes bytes = SampleQuestion();
  QuestionRecord r;
  DecodeQuestion(bytes.data(), &r);
  EXPECT_STREQ(r.Text, "Best colour?");
  for (int k = 0; k < 15; ++k) EXPECT_EQ(r.AnswerLines[k], "line" + std::to_string(k)) << k;
  EXPECT_EQ(r.AnswerCount, 5);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(r.Votes[i], 0x0100 * (i + 1) + i) << i;
  EXPECT_EQ(r.VoterCount, 0xBEEF);
  EXPECT_EQ(r.Flags, 0x95);
  EXPECT_STREQ(r.Creator, "Jane Doe");
  EXPECT_EQ(r.Created, int32_t(0x92345678u));
  EXPECT_EQ(AnswerLimit(r), 15);

  Bytes back(610, 0);
  EncodeQuestion(r, back.data());
  EXPECT_EQ(back, bytes) << "junk behind the NULs must survive an unchanged write-back";
}

TEST(RecordsTest, FreshQuestionEncodesAtTheOffsets) {
  QuestionRecord r;
  std::strcpy(r.Text, "Q");
  std::strcpy(r.AnswerLines[14], "last");
  r.AnswerCount = 2;
  r.Votes[14] = 0x1234;
  r.VoterCount = 7;
  r.Flags = kDeleted | kNeverDelete;
  std::strcpy(r.Creator, "Sam");
  r.Created = 1700000000;

  Bytes expected(610, 0);
  Put(expected, 0, "Q");
  Put(expected, 71 + 31 * 14, "last");
  expected[536] = 2;
  Put16(expected, 537 + 28, 0x1234);
  Put16(expected, 567, 7);
  expected[569] = 0x24;
  Put(expected, 570, "Sam");
  expected[606] = 0x00, expected[607] = 0xF1, expected[608] = 0x53, expected[609] = 0x65;
  Bytes got(610, 0xAA);
  EncodeQuestion(r, got.data());
  EXPECT_EQ(got, expected);
}

TEST(RecordsTest, AnswerCountIsClampedButWrittenBackAsStoredWhileUnchanged) {
  struct Case {
    int8_t stored;
    uint8_t flags;
    int decoded;
    // clang-format off
  } cases[] = {
      {-1, 0, 0}, {-128, kOneLineAnswers, 0}, {0, 0, 0}, {7, 0, 7}, {8, 0, 7},
      {15, kOneLineAnswers, 15}, {16, kOneLineAnswers, 15}, {127, 0, 7}, {15, 0, 7},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes bytes = SampleQuestion();
    bytes[536] = uint8_t(c.stored);
    bytes[569] = c.flags;
    QuestionRecord r;
    DecodeQuestion(bytes.data(), &r);
    EXPECT_EQ(r.AnswerCount, c.decoded) << int(c.stored);

    Bytes back(610, 0);
    EncodeQuestion(r, back.data());
    EXPECT_EQ(back, bytes) << int(c.stored);

    // A dialogue that changes the count writes its own value.
    r.AnswerCount = int8_t(c.decoded == 0 ? 1 : c.decoded - 1);
    EncodeQuestion(r, back.data());
    EXPECT_EQ(int8_t(back[536]), r.AnswerCount) << int(c.stored);
  }
}

TEST(RecordsTest, AnyBytesRoundTripAndTextsStayTerminated) {
  // Texts without any NUL on disk (a damaged file) still end inside their arrays.
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    Bytes q(610), u(836);
    for (auto& b : q) b = uint8_t(round % 2 ? random() : random() | 1);  // odd rounds: no NUL at all
    for (auto& b : u) b = uint8_t(round % 2 ? random() : random() | 1);
    QuestionRecord qr;
    DecodeQuestion(q.data(), &qr);
    EXPECT_LE(std::strlen(qr.Text), 71u);
    for (auto& line : qr.AnswerLines) EXPECT_LE(std::strlen(line), 31u);
    EXPECT_LE(std::strlen(qr.Creator), 36u);
    EXPECT_GE(qr.AnswerCount, 0);
    EXPECT_LE(qr.AnswerCount, AnswerLimit(qr));
    Bytes qBack(610);
    EncodeQuestion(qr, qBack.data());
    ASSERT_EQ(qBack, q) << round;

    UserRecord ur;
    DecodeUser(u.data(), &ur);
    EXPECT_LE(std::strlen(ur.Name), 36u);
    Bytes uBack(836);
    EncodeUser(ur, uBack.data());
    ASSERT_EQ(uBack, u) << round;
  }
}

TEST(RecordsTest, UserFieldsComeFromTheirOffsets) {
  Bytes bytes(836, 0);
  Put(bytes, 0, std::string("Jane Doe\0old name", 17));
  for (int q = 0; q < 400; ++q) Put16(bytes, 36 + 2 * q, uint16_t(q * 163 + 1));
  Put16(bytes, 36, 0x8000);
  Put16(bytes, 36 + 2 * 399, 0x8003);

  UserRecord r;
  DecodeUser(bytes.data(), &r);
  EXPECT_STREQ(r.Name, "Jane Doe");
  EXPECT_EQ(r.Answers[0], 0x8000);
  EXPECT_EQ(r.Answers[1], 164);
  EXPECT_EQ(r.Answers[398], 398 * 163 + 1);
  EXPECT_EQ(r.Answers[399], 0x8003);
  Bytes back(836, 0xFF);
  EncodeUser(r, back.data());
  EXPECT_EQ(back, bytes);
}

TEST(RecordsTest, AnswerSetsAndLimits) {
  EXPECT_FALSE(HasVoted(0));
  EXPECT_FALSE(HasVoted(kAddedAnswerMark));
  EXPECT_TRUE(HasVoted(1));
  EXPECT_TRUE(HasVoted(kAddedAnswerMark | 0x4000));
  QuestionRecord r;
  EXPECT_EQ(AnswerLimit(r), 7);
  r.Flags = 0xFF;
  EXPECT_EQ(AnswerLimit(r), 15);
}

TEST(RecordsTest, NamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    // clang-format off
  } cases[] = {
      {"Jane Doe", "jANE dOE", true},
      {"Jane Doe", "Jane Doe ", false},
      {"", "", true},
      {"Jane", "Jan", false},
      {"\x8e" "bel", "\x84" "bel", false},  // cp437 capital and small a-umlaut differ
      {"[x]", "{x}", false},                // 0x5B and 0x7B are not letters
      {"@", "`", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
