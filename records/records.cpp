/*
 * Converts question and user records between their fixed byte layouts on disk and the structs used
 * in memory. Decoding a question clamps its answer count to what the layout flag permits and
 * remembers the stored byte, which encoding puts back if the count is unchanged. The buffers carry
 * no length, so callers must supply a whole record.
 */
#include "records/records.h"

#include <cstring>

namespace {

// Widths on disk, each one byte less than its array in memory; copying sizeof the array would run
// into the next field.
constexpr size_t kTextField = 71, kLineField = 31, kNameField = 36;

int8_t Clamp(int8_t count, int limit) {
  if (count < 0) return 0;
  return count > limit ? int8_t(limit) : count;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

int AnswerLimit(const QuestionRecord& record) {
  return (record.Flags & kOneLineAnswers) ? kOneLineAnswerLimit : kTwoLineAnswerLimit;
}

int ShownAnswerCount(const QuestionRecord& record) { return Clamp(record.AnswerCount, AnswerLimit(record)); }

void DecodeQuestion(const uint8_t* bytes, QuestionRecord* record) {
  *record = QuestionRecord{};
  std::memcpy(record->Text, bytes + kTextOffset, kTextField);
  for (size_t k = 0; k < kAnswerLineCount; ++k)
    std::memcpy(record->AnswerLines[k], bytes + kAnswerLinesOffset + kLineField * k, kLineField);
  for (size_t i = 0; i < kOneLineAnswerLimit; ++i) record->Votes[i] = GetU16(bytes + kVotesOffset + 2 * i);
  record->VoterCount = GetU16(bytes + kVoterCountOffset);
  record->Flags = bytes[kFlagsOffset];
  std::memcpy(record->Creator, bytes + kCreatorOffset, kNameField);
  record->Created = int32_t(GetU32(bytes + kCreatedOffset));
  record->storedAnswerCount = int8_t(bytes[kAnswerCountOffset]);
  // Needs Flags decoded first, since the limit depends on it. With two-line answers a stored 9
  // becomes 7; a stored byte of 200 reads as -56 and becomes 0.
  record->decodedAnswerCount = Clamp(record->storedAnswerCount, AnswerLimit(*record));
  record->AnswerCount = record->decodedAnswerCount;
}

void EncodeQuestion(const QuestionRecord& record, uint8_t* bytes) {
  std::memcpy(bytes + kTextOffset, record.Text, kTextField);
  for (size_t k = 0; k < kAnswerLineCount; ++k)
    std::memcpy(bytes + kAnswerLinesOffset + kLineField * k, record.AnswerLines[k], kLineField);
  // A stored 9 decoded to 7 goes back as 9 while the count is still 7; changed to 6, it is written
  // as 6.
  bytes[kAnswerCountOffset] =
      uint8_t(record.AnswerCount == record.decodedAnswerCount ? record.storedAnswerCount : record.AnswerCount);
  for (size_t i = 0; i < kOneLineAnswerLimit; ++i) PutU16(bytes + kVotesOffset + 2 * i, record.Votes[i]);
  PutU16(bytes + kVoterCountOffset, record.VoterCount);
  bytes[kFlagsOffset] = record.Flags;
  std::memcpy(bytes + kCreatorOffset, record.Creator, kNameField);
  PutU32(bytes + kCreatedOffset, uint32_t(record.Created));
}

void DecodeUser(const uint8_t* bytes, UserRecord* record) {
  std::memcpy(record->Name, bytes + kNameOffset, kNameField);
  // No reset here, so the terminator is set by hand.
  record->Name[kNameField] = '\0';
  for (size_t q = 0; q < kMaxQuestions; ++q) record->Answers[q] = GetU16(bytes + kAnswersOffset + 2 * q);
}

void EncodeUser(const UserRecord& record, uint8_t* bytes) {
  std::memcpy(bytes + kNameOffset, record.Name, kNameField);
  for (size_t q = 0; q < kMaxQuestions; ++q) PutU16(bytes + kAnswersOffset + 2 * q, record.Answers[q]);
}

bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // If one name ends first, its NUL differs from the other's character, so neither is read past
    // its end.
    if (Lower(*a) != Lower(*b)) return false;
    if (*a == '\0') return true;
  }
}
