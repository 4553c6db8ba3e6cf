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
constexpr size_t kTextOffset = 0, kAnswerLinesOffset = 71, kAnswerCountOffset = 536,
                 kVotesOffset = 537, kVoterCountOffset = 567, kFlagsOffset = 569,
                 kCreatorOffset = 570, kCreatedOffset = 606;
// Byte offsets in a user record.
constexpr size_t kNameOffset = 0, kAnswersOffset = 36;

struct QuestionRecord {
  char Text[71] = {};
  char AnswerLines[15][31] = {};
  int8_t AnswerCount = 0;
  uint16_t Votes[15] = {};
  uint16_t VoterCount = 0;
  uint8_t Flags = 0;
  char Creator[36] = {};
  int32_t Created = 0;
};

struct UserRecord {
  char Name[36] = {};
  AnswerSet Answers[kMaxQuestions] = {};
};

// 15 with OneLineAnswers, 7 without.
int AnswerLimit(const QuestionRecord& record);

// Decoding keeps every byte (those behind a text's NUL too), so decode then encode
// gives the same bytes. Callers clamp AnswerCount before indexing with it.
void DecodeQuestion(const uint8_t* bytes, QuestionRecord* record);
void EncodeQuestion(const QuestionRecord& record, uint8_t* bytes);
void DecodeUser(const uint8_t* bytes, UserRecord* record);
void EncodeUser(const UserRecord& record, uint8_t* bytes);
