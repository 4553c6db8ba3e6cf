// The two record layouts of the data files. Records are encoded and decoded field
// by field at their published offsets, little-endian; nothing is cast over bytes.
// This header and records.cpp are all that qstconv shares with the door.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kQuestionRecordSize = 610;
constexpr size_t kUserRecordSize = 836;
constexpr int kMaxQuestions = 400;
constexpr int kMaxUsers = 32766;

// Flags bits of a question.
constexpr uint8_t kCanAddAnswers = 0x01;
constexpr uint8_t kMultipleAnswerQuestion = 0x02;
constexpr uint8_t kDeleted = 0x04;
constexpr uint8_t kAnonymous = 0x08;
constexpr uint8_t kOneLineAnswers = 0x10;
constexpr uint8_t kNeverDelete = 0x20;
constexpr uint8_t kMultipleAddsPerUser = 0x40;
constexpr uint8_t kForcedQuestion = 0x80;

// Answer sets: bit i is answer i + 1; bit 15 marks an answer the caller added.
using AnswerSet = uint16_t;
constexpr AnswerSet kAddedAnswerMark = 0x8000;
inline bool HasVoted(AnswerSet set) { return set != 0 && set != kAddedAnswerMark; }

// Byte offsets in a question record.
constexpr size_t kTextOffset = 0, kAnswerLinesOffset = 71, kAnswerCountOffset = 536, kVotesOffset = 537,
                 kVoterCountOffset = 567, kFlagsOffset = 569, kCreatorOffset = 570, kCreatedOffset = 606;
// Byte offsets in a user record.
constexpr size_t kNameOffset = 0, kAnswersOffset = 36;

// The longest texts the fields hold, NUL not counted; inputs use these, not sizeof.
constexpr int kQuestionTextLength = 70;
constexpr int kAnswerLineLength = 30;
constexpr int kNameLength = 35;
constexpr int kAnswerLineCount = 15;

// The most answers a question holds: one per line, or one per two lines. Votes and
// the answer bits of a set have room for the larger.
constexpr int kOneLineAnswerLimit = 15;
constexpr int kTwoLineAnswerLimit = 7;

// Every text array is one byte longer than its field on disk: the last byte is a
// NUL that is never stored, so a field whose bytes on disk have no NUL (a damaged
// or foreign file) still ends inside its array, and decoding keeps every stored
// byte for a byte-identical write-back.
struct QuestionRecord {
  char Text[kQuestionTextLength + 2] = {};
  char AnswerLines[kAnswerLineCount][kAnswerLineLength + 2] = {};
  // Always within 0..AnswerLimit after decoding, so it can index Votes and the
  // answers; a stored value outside is kept in storedAnswerCount below.
  int8_t AnswerCount = 0;
  uint16_t Votes[kOneLineAnswerLimit] = {};
  uint16_t VoterCount = 0;
  uint8_t Flags = 0;
  char Creator[kNameLength + 2] = {};
  int32_t Created = 0;

  // Decoder bookkeeping: the byte as stored and the value decoding made of it. While
  // AnswerCount still holds decodedAnswerCount, encoding writes the stored byte back.
  int8_t storedAnswerCount = 0;
  int8_t decodedAnswerCount = 0;
};

struct UserRecord {
  char Name[kNameLength + 2] = {};
  AnswerSet Answers[kMaxQuestions] = {};
};

// kOneLineAnswerLimit with OneLineAnswers, kTwoLineAnswerLimit without.
int AnswerLimit(const QuestionRecord& record);
// AnswerCount within 0..AnswerLimit: the answers a list shows and a number may
// choose. Decoding keeps AnswerCount there, but a record changed in memory may not,
// and a count past the layout would index lines the record does not have.
int ShownAnswerCount(const QuestionRecord& record);

// Decoding keeps every byte (those behind a text's NUL too), so decode then encode
// gives the same bytes. AnswerCount comes out clamped to 0..AnswerLimit.
void DecodeQuestion(const uint8_t* bytes, QuestionRecord* record);
void EncodeQuestion(const QuestionRecord& record, uint8_t* bytes);
void DecodeUser(const uint8_t* bytes, UserRecord* record);
void EncodeUser(const UserRecord& record, uint8_t* bytes);

// Little-endian fields, also for code that patches one field in place.
// A text into a fixed field of width bytes: cut there, the rest of the field zeros.
inline void PutText(char* field, size_t width, const char* text) {
  size_t length = 0;
  while (length < width && text[length] != '\0') ++length;
  for (size_t i = 0; i < width; ++i) field[i] = i < length ? text[i] : '\0';
}

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Names match ignoring the case of a to z only; other bytes must be equal.
bool SameName(const char* a, const char* b);
