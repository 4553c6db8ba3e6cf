#include "store/record_access.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"

namespace {

constexpr char kNoQuestionAccess[] = "Unable to access the question file.\n\r";
constexpr char kQuestionNotRead[] = "\n\rUnable to read from question file.\n\r";
constexpr char kQuestionNotWritten[] = "\n\rUnable to write question to file.\n\r";
constexpr char kNoUserAccess[] = "Unable to access the user file.\n\r";
constexpr char kUserNotWritten[] = "Unable to update your user record file.\n\r";

constexpr SchemeText kNoQuestions{"\n\r`bright cyan`No questions have been created so far.\n\r",
                                  "\n\r`bright black`No questions have been created so far`white`.\n\r"};
constexpr SchemeText kOneNew{"\n\r`bright cyan`There is 1 new question!\n\r",
                             "\n\r`bright black`There is `bright`1 `bright black`new question`white`!\n\r"};
constexpr SchemeText kSomeNew{"\n\r`bright cyan`There are %d new questions!\n\r",
                              "\n\r`bright black`There are `bright`%d `bright black`new questions`white`!\n\r"};
constexpr SchemeText kNoneNew{"\n\r`bright cyan`There are no new questions!\n\r",
                              "\n\r`bright black`There are no new questions`white`!\n\r"};

// The pause between two tries at a held file: none for the first few, since most
// holds last a record's read and write (tens of microseconds), then short, then
// longer, so a long wait costs next to no CPU. The kit's idle wait keeps serving
// the line meanwhile.
constexpr int kQuickRetries = 10, kFirstRetryMs = 1, kShortRetries = 8, kLongestRetryMs = 50;

// User records read per call while looking for the caller: 32766 of them must load
// in a few reads, not in one per record.
constexpr size_t kUsersPerRead = 512;

// Looks through user records from number *index on for the caller's name, reading
// many records at a time; stops at a match (left in *found, *index its number), at
// the end, or after kMaxUsers records. *index then counts the records looked at.
// False when the file could not be read.
bool FindUser(kit::File& file, int64_t* index, UserRecord* found, bool* matched) {
  *matched = false;
  int64_t total = WholeRecords(file, kUserRecordSize);
  if (total < 0) return false;
  if (total > kMaxUsers) total = kMaxUsers;  // a user file never grows past this
  std::vector<uint8_t> chunk(kUsersPerRead * kUserRecordSize);
  while (*index < total) {
    size_t count = size_t(std::min<int64_t>(total - *index, kUsersPerRead));
    if (!file.ReadExactly(uint64_t(*index) * kUserRecordSize, chunk.data(), count * kUserRecordSize)) return false;
    for (size_t i = 0; i < count; ++i, ++*index) {
      const uint8_t* record = chunk.data() + i * kUserRecordSize;
      char name[kNameLength + 2] = {};
      std::memcpy(name, record + kNameOffset, kNameLength + 1);
      if (SameName(name, sessionState.LookupName)) {
        DecodeUser(record, found);
        *matched = true;
        return true;
      }
    }
  }
  return true;
}

// Forced: count only questions with ForcedQuestion set.
int CountUnanswered(kit::File& file, bool forced) {
  int records = QuestionRecords(file);
  if (records <= 0) return 0;
  std::vector<uint8_t> bytes(size_t(records) * kQuestionRecordSize);
  // A short read (the file shrank under a hold? a device error) counts what came whole.
  size_t got = 0;
  if (!file.ReadAt(0, bytes.data(), bytes.size(), &got)) return 0;
  records = int(got / kQuestionRecordSize);
  int count = 0;
  for (int q = 0; q < records; ++q) {
    uint8_t flags = bytes[size_t(q) * kQuestionRecordSize + kFlagsOffset];
    if (flags & kDeleted) continue;
    if (forced && !(flags & kForcedQuestion)) continue;
    if (!HasVoted(sessionState.User.Answers[q])) ++count;
  }
  return count;
}

}  // namespace

std::unique_ptr<kit::File> OpenShared(const char* name, kit::OpenMode mode, kit::Status* result) {
  int64_t start = kit::CurrentClock().NowMs();
  int pause = 0;
  std::unique_ptr<kit::File> file;
  for (int tries = 1;; ++tries) {
    kit::Status r = kit::CurrentFiles().OpenLocked(name, mode, &file);
    if (!r.IsBusy() || kit::CurrentClock().NowMs() - start >= kOpenWaitSeconds * 1000) {
      if (result) *result = r;
      return r ? std::move(file) : nullptr;
    }
    KitIdleWait(pause);
    if (tries == kQuickRetries) pause = kFirstRetryMs;
    if (tries >= kQuickRetries + kShortRetries) pause = pause * 2 > kLongestRetryMs ? kLongestRetryMs : pause * 2;
  }
}

int64_t WholeRecords(kit::File& file, size_t recordSize) {
  int64_t size = file.SizeOrMinusOne();
  return size < 0 ? -1 : size / int64_t(recordSize);
}

int QuestionRecords(kit::File& file) {
  int64_t records = WholeRecords(file, kQuestionRecordSize);
  return records > kMaxQuestions ? kMaxQuestions : int(records);
}

int64_t AppendRecord(kit::File& file, const uint8_t* bytes, size_t recordSize) {
  int64_t size = file.SizeOrMinusOne();
  if (size < 0) return -1;
  int64_t number = size / int64_t(recordSize);
  uint64_t end = uint64_t(number) * recordSize;
  if (uint64_t(size) != end && !file.Truncate(end)) return -1;
  if (!file.WriteExactly(end, bytes, recordSize)) {
    // Leave no partial record behind for the next reader; the next append would
    // cut it off anyway.
    file.Truncate(end).IgnoreError();
    return -1;
  }
  return number;
}

bool ReadQuestionAt(kit::File& file, int number, QuestionRecord* record) {
  if (number < 0 || number >= kMaxQuestions) return false;
  uint8_t bytes[kQuestionRecordSize];
  if (!file.ReadExactly(uint64_t(number) * kQuestionRecordSize, bytes, sizeof bytes)) return false;
  DecodeQuestion(bytes, record);
  return true;
}

bool WriteQuestionAt(kit::File& file, int number, const QuestionRecord& record) {
  if (number < 0 || number >= kMaxQuestions) return false;
  uint8_t bytes[kQuestionRecordSize];
  EncodeQuestion(record, bytes);
  return file.WriteExactly(uint64_t(number) * kQuestionRecordSize, bytes, sizeof bytes).ok();
}

bool ReadUserAt(kit::File& file, int64_t number, UserRecord* record) {
  if (number < 0) return false;
  uint8_t bytes[kUserRecordSize];
  if (!file.ReadExactly(uint64_t(number) * kUserRecordSize, bytes, sizeof bytes)) return false;
  DecodeUser(bytes, record);
  return true;
}

bool WriteUserAt(kit::File& file, int64_t number, const UserRecord& record) {
  if (number < 0) return false;
  uint8_t bytes[kUserRecordSize];
  EncodeUser(record, bytes);
  return file.WriteExactly(uint64_t(number) * kUserRecordSize, bytes, sizeof bytes).ok();
}

std::unique_ptr<kit::File> ReadQuestionForUpdate(QuestionRecord* record, int number) {
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
  if (!file) {
    Tell(kNoQuestionAccess);
    return nullptr;
  }
  if (!ReadQuestionAt(*file, number, record)) {
    file.reset();
    Tell(kQuestionNotRead);
    return nullptr;
  }
  return file;
}

bool WriteQuestion(const QuestionRecord& record, std::unique_ptr<kit::File> file, int number) {
  bool written = file && WriteQuestionAt(*file, number, record);
  file.reset();  // the hold ends before the caller is made to wait for Enter
  if (!written) Tell(kQuestionNotWritten);
  return written;
}

bool ReadQuestion(int number, QuestionRecord* record) { return ReadQuestionForUpdate(record, number) != nullptr; }

bool LoadUserRecord() {
  sessionState.UserRecordIndex = 0;
  int64_t index = 0;
  bool matched = false;
  UserRecord found;
  kit::Status why;
  if (std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kRead, &why)) {
    if (!FindUser(*file, &index, &found, &matched)) return false;
  } else if (!why.IsMissing()) {
    // Held past the wait, or unreadable: the caller's record may well be in there,
    // and a second one must not be made.
    return false;
  }

  if (!matched) {
    if (index >= kMaxUsers) return false;
    std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kAppend);
    if (!file) return false;
    // Another node may have appended since the look above, this very caller too
    // (the same name on two nodes at once): look at those records under this hold,
    // so the caller gets one record and the record number is where it really is.
    if (!FindUser(*file, &index, &found, &matched)) return false;
    if (!matched) {
      if (index >= kMaxUsers) return false;
      found = UserRecord{};
      std::memcpy(found.Name, sessionState.LookupName, strnlen(sessionState.LookupName, kNameLength));
      uint8_t bytes[kUserRecordSize];
      EncodeUser(found, bytes);
      index = AppendRecord(*file, bytes, kUserRecordSize);
      if (index < 0) return false;
    }
  }
  sessionState.User = found;
  sessionState.UserRecordIndex = int16_t(index);
  return true;
}

namespace {

void LayUnsavedOver(UserRecord* own) {
  for (int q = 0; q < kMaxQuestions; ++q)
    if (sessionState.UnsavedAnswers.test(size_t(q))) own->Answers[q] = sessionState.User.Answers[q];
}

}  // namespace

bool SaveUserRecord() {
  std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kReadWrite);
  UserRecord own;
  if (!file || !ReadUserAt(*file, sessionState.UserRecordIndex, &own)) {
    file.reset();
    Tell(kNoUserAccess);
    return false;
  }
  LayUnsavedOver(&own);
  // A short write fails as much as none: the record on disk is then torn.
  bool written = sessionState.UnsavedAnswers.none() || WriteUserAt(*file, sessionState.UserRecordIndex, own);
  file.reset();
  sessionState.User = own;
  if (!written) {
    Tell(kUserNotWritten);
    return false;
  }
  sessionState.UnsavedAnswers.reset();
  return true;
}

std::unique_ptr<kit::File> ReadOwnRecordForUpdate(UserRecord* own, std::unique_ptr<kit::File>* questions) {
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kReadWrite);
  if (!users || !ReadUserAt(*users, sessionState.UserRecordIndex, own)) {
    users.reset();
    questions->reset();  // the hold ends before the caller is made to wait for Enter
    Tell(kNoUserAccess);
    return nullptr;
  }
  LayUnsavedOver(own);
  return users;
}

bool WriteQuestionAndOwnRecord(const QuestionRecord& question, std::unique_ptr<kit::File> questions, int number,
                               const UserRecord& own, std::unique_ptr<kit::File> users) {
  // The question first: a node that dies between the two writes has counted a vote
  // its caller's set does not show, never a set that claims a vote not counted.
  if (!questions || !users || !WriteQuestionAt(*questions, number, question)) {
    users.reset();
    questions.reset();
    Tell(kQuestionNotWritten);
    return false;
  }
  bool written = WriteUserAt(*users, sessionState.UserRecordIndex, own);
  users.reset();
  questions.reset();
  sessionState.User = own;
  if (!written) {
    sessionState.UnsavedAnswers.set(size_t(number));
    Tell(kUserNotWritten);
    return true;
  }
  // own carried every unsaved slot.
  sessionState.UnsavedAnswers.reset();
  return true;
}

void KeepOwnRecord(const UserRecord& own, std::unique_ptr<kit::File> users) {
  users.reset();
  sessionState.User = own;
}

int CountNewQuestions() {
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
  if (!file) {
    Say(kNoQuestions);
    return 0;
  }
  int count = CountUnanswered(*file, false);
  file.reset();
  if (count == 1)
    Say(kOneNew);
  else if (count > 1)
    Say(kSomeNew, count);
  else
    Say(kNoneNew);
  return count;
}

int CountForcedQuestions() {
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
  return file ? CountUnanswered(*file, true) : 0;
}
