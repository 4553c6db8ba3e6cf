#include "store/record_access.h"

#include <algorithm>
#include <cstring>
#include <string>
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

std::string QuestionNumber(int number) { return "question " + std::to_string(number + 1); }

// "PATH: REASON" of a data file's failure, whose subject is the name as opened.
std::string Cause(const kit::Status& why) { return DataFilePath(why.Subject().c_str()) + ": " + why.Reason(); }

// The sysop's line first: the caller may hang up at the Enter pause.
void TellBoth(const char* text, const std::string& sysop) {
  KitTellSysop(sysop);
  Tell(text);
}

// User records read per call while looking for the caller: 32766 of them must load
// in a few reads, not in one per record.
constexpr size_t kUsersPerRead = 512;

// Looks through user records from number *index on for the caller's name, reading
// many records at a time; stops at a match (left in *found, *index its number), at
// the end, or after kMaxUsers records. *index then counts the records looked at.
// The failure when the file could not be read.
kit::Status FindUser(kit::File& file, int64_t* index, UserRecord* found, bool* matched) {
  *matched = false;
  int64_t size = 0;
  if (kit::Status sized = file.Size(&size); !sized) return sized;
  int64_t total = size / int64_t(kUserRecordSize);
  if (total > kMaxUsers) total = kMaxUsers;  // a user file never grows past this
  std::vector<uint8_t> chunk(kUsersPerRead * kUserRecordSize);
  while (*index < total) {
    size_t count = size_t(std::min<int64_t>(total - *index, kUsersPerRead));
    kit::Status read = file.ReadExactly(uint64_t(*index) * kUserRecordSize, chunk.data(), count * kUserRecordSize);
    if (!read) return read;
    for (size_t i = 0; i < count; ++i, ++*index) {
      const uint8_t* record = chunk.data() + i * kUserRecordSize;
      char name[kNameLength + 2] = {};
      std::memcpy(name, record + kNameOffset, kNameLength + 1);
      if (SameName(name, sessionState.LookupName)) {
        DecodeUser(record, found);
        *matched = true;
        return kit::Status();
      }
    }
  }
  return kit::Status();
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

namespace {

// Passes a result on, and its failure to *why when asked.
bool Told(const kit::Status& status, kit::Status* why) {
  if (why) *why = status;
  return status.ok();
}

kit::Status NoSuchRecord(kit::File& file, const char* what) { return kit::Status::Refused(file.Name(), what); }

}  // namespace

int64_t AppendRecord(kit::File& file, const uint8_t* bytes, size_t recordSize, kit::Status* why) {
  int64_t size = 0;
  if (!Told(file.Size(&size), why)) return -1;
  int64_t number = size / int64_t(recordSize);
  uint64_t end = uint64_t(number) * recordSize;
  if (uint64_t(size) != end && !Told(file.Truncate(end), why)) return -1;
  if (!Told(file.WriteExactly(end, bytes, recordSize), why)) {
    // Leave no partial record behind for the next reader; the next append would
    // cut it off anyway.
    file.Truncate(end).IgnoreError();
    return -1;
  }
  return number;
}

bool ReadQuestionAt(kit::File& file, int number, QuestionRecord* record, kit::Status* why) {
  if (number < 0 || number >= kMaxQuestions) return Told(NoSuchRecord(file, "no such question"), why);
  uint8_t bytes[kQuestionRecordSize];
  if (!Told(file.ReadExactly(uint64_t(number) * kQuestionRecordSize, bytes, sizeof bytes), why)) return false;
  DecodeQuestion(bytes, record);
  return true;
}

bool WriteQuestionAt(kit::File& file, int number, const QuestionRecord& record, kit::Status* why) {
  if (number < 0 || number >= kMaxQuestions) return Told(NoSuchRecord(file, "no such question"), why);
  uint8_t bytes[kQuestionRecordSize];
  EncodeQuestion(record, bytes);
  return Told(file.WriteExactly(uint64_t(number) * kQuestionRecordSize, bytes, sizeof bytes), why);
}

bool ReadUserAt(kit::File& file, int64_t number, UserRecord* record, kit::Status* why) {
  if (number < 0) return Told(NoSuchRecord(file, "no record before the first"), why);
  uint8_t bytes[kUserRecordSize];
  if (!Told(file.ReadExactly(uint64_t(number) * kUserRecordSize, bytes, sizeof bytes), why)) return false;
  DecodeUser(bytes, record);
  return true;
}

bool WriteUserAt(kit::File& file, int64_t number, const UserRecord& record, kit::Status* why) {
  if (number < 0) return Told(NoSuchRecord(file, "no record before the first"), why);
  uint8_t bytes[kUserRecordSize];
  EncodeUser(record, bytes);
  return Told(file.WriteExactly(uint64_t(number) * kUserRecordSize, bytes, sizeof bytes), why);
}

std::string DataFilePath(const char* name) {
  if (name[0] == '/') return name;
  std::string here = kit::CurrentProcess().CurrentDirectory();
  if (here.empty()) return name;
  if (here.back() != '/') here += '/';
  return here + name;
}

std::unique_ptr<kit::File> ReadQuestionForUpdate(QuestionRecord* record, int number) {
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite, &why);
  if (!file) {
    TellBoth(kNoQuestionAccess, "Unable to access the question file " + Cause(why));
    return nullptr;
  }
  if (!ReadQuestionAt(*file, number, record, &why)) {
    file.reset();
    TellBoth(kQuestionNotRead, "Unable to read " + QuestionNumber(number) + " from " + Cause(why));
    return nullptr;
  }
  return file;
}

bool WriteQuestion(const QuestionRecord& record, std::unique_ptr<kit::File> file, int number) {
  kit::Status why = kit::Status::Refused(kQuestionFile, "not held");
  bool written = file && WriteQuestionAt(*file, number, record, &why);
  file.reset();  // the hold ends before the caller is made to wait for Enter
  if (!written) TellBoth(kQuestionNotWritten, "Unable to write " + QuestionNumber(number) + " to " + Cause(why));
  return written;
}

bool ReadQuestion(int number, QuestionRecord* record) { return ReadQuestionForUpdate(record, number) != nullptr; }

bool LoadUserRecord(kit::Status* result) {
  sessionState.UserRecordIndex = 0;
  int64_t index = 0;
  bool matched = false;
  UserRecord found;
  kit::Status why;
  const kit::Status full =
      kit::Status::Refused(DataFilePath(kUserFile), "full: " + std::to_string(kMaxUsers) + " callers");
  auto fail = [result](const kit::Status& status) {
    if (result) *result = kit::Status::Refused(DataFilePath(status.Subject().c_str()), status.Reason());
    return false;
  };
  if (std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kRead, &why)) {
    if (kit::Status read = FindUser(*file, &index, &found, &matched); !read) return fail(read);
  } else if (!why.IsMissing()) {
    // Held past the wait, or unreadable: the caller's record may well be in there,
    // and a second one must not be made.
    return fail(why);
  }
  const bool making = why.IsMissing();

  if (!matched) {
    if (index >= kMaxUsers) return fail(full);
    std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kAppend, &why);
    if (!file) {
      // A directory the door may not write in refuses a new file whatever its bits.
      if (making && !why.IsBusy())
        return fail(kit::Status::Refused(kUserFile, "missing, and it cannot be made: " + why.Reason()));
      return fail(why);
    }
    // Another node may have appended since the look above, this very caller too
    // (the same name on two nodes at once): look at those records under this hold,
    // so the caller gets one record and the record number is where it really is.
    if (kit::Status read = FindUser(*file, &index, &found, &matched); !read) return fail(read);
    if (!matched) {
      if (index >= kMaxUsers) return fail(full);
      found = UserRecord{};
      std::memcpy(found.Name, sessionState.LookupName, strnlen(sessionState.LookupName, kNameLength));
      uint8_t bytes[kUserRecordSize];
      EncodeUser(found, bytes);
      index = AppendRecord(*file, bytes, kUserRecordSize, &why);
      if (index < 0) return fail(why);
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
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(kUserFile, kit::OpenMode::kReadWrite, &why);
  UserRecord own;
  if (!file || !ReadUserAt(*file, sessionState.UserRecordIndex, &own, &why)) {
    file.reset();
    TellBoth(kNoUserAccess, "Unable to access the user file " + Cause(why));
    return false;
  }
  LayUnsavedOver(&own);
  // A short write fails as much as none: the record on disk is then torn.
  bool written = sessionState.UnsavedAnswers.none() || WriteUserAt(*file, sessionState.UserRecordIndex, own, &why);
  file.reset();
  sessionState.User = own;
  if (!written) {
    TellBoth(kUserNotWritten, "Unable to update the caller's record in " + Cause(why));
    return false;
  }
  sessionState.UnsavedAnswers.reset();
  return true;
}

std::unique_ptr<kit::File> ReadOwnRecordForUpdate(UserRecord* own, std::unique_ptr<kit::File>* questions) {
  kit::Status why;
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kReadWrite, &why);
  if (!users || !ReadUserAt(*users, sessionState.UserRecordIndex, own, &why)) {
    users.reset();
    questions->reset();  // the hold ends before the caller is made to wait for Enter
    TellBoth(kNoUserAccess, "Unable to access the user file " + Cause(why));
    return nullptr;
  }
  LayUnsavedOver(own);
  return users;
}

bool WriteQuestionAndOwnRecord(const QuestionRecord& question, std::unique_ptr<kit::File> questions, int number,
                               const UserRecord& own, std::unique_ptr<kit::File> users) {
  // The question first: a node that dies between the two writes has counted a vote
  // its caller's set does not show, never a set that claims a vote not counted.
  kit::Status why = kit::Status::Refused(questions ? kUserFile : kQuestionFile, "not held");
  if (!questions || !users || !WriteQuestionAt(*questions, number, question, &why)) {
    users.reset();
    questions.reset();
    TellBoth(kQuestionNotWritten, "Unable to write " + QuestionNumber(number) + " to " + Cause(why));
    return false;
  }
  bool written = WriteUserAt(*users, sessionState.UserRecordIndex, own, &why);
  users.reset();
  questions.reset();
  sessionState.User = own;
  if (!written) {
    sessionState.UnsavedAnswers.set(size_t(number));
    TellBoth(kUserNotWritten, "Unable to update the caller's record in " + Cause(why));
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
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite, &why);
  if (!file) {
    // None made yet is no failure; any other cause hides the questions there are.
    if (!why.IsMissing()) KitTellSysop("Unable to access the question file " + Cause(why));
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
