#include "store/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/platform/platform.h"
#include "records/records.h"
#include "store/record_access.h"

namespace {

constexpr char kDeletedQuestions[] = "\n\n\rThere are deleted questions!\n\n\rI will pack the question file NOW!\n\n\r";
constexpr char kUserFilePacking[] = "\n\rUserFile Packing";
constexpr char kDone[] = "Done!!\n\r\n";

constexpr char kCommitText[] = "BALLOTRA.NQS BALLOTRA.NUS\r\n";
constexpr const char* kDirectory = ".";

// User records moved per read and write: a few hundred calls for a full file, not
// one per record, with both buffers small enough to stay in the cache.
constexpr size_t kUsersPerChunk = 128;

struct Replacement {
  const char* fresh;
  const char* old;
};
constexpr Replacement kReplacements[] = {{kNewQuestionFile, kQuestionFile}, {kNewUserFile, kUserFile}};

void Print(const char* text) { KitPrintf("%s", text); }

// What failed, in the caller's text and, for the sysop, with where and why.
struct PackFailure {
  const char* text;
  const char* sentence;
  const char* tail;
};
constexpr PackFailure kPackFailed{"\n\rUnable to pack the data files; both are left as they were.\n\r",
                                  "Unable to pack the data files", ""};
constexpr PackFailure kPackUnfinished{"\n\rUnable to finish packing; the next start finishes it.\n\r",
                                      "Unable to finish packing", "; the next start finishes it"};
constexpr PackFailure kRecoveryFailed{"\n\rUnable to finish the last packing of the data files.\n\r",
                                      "Unable to finish the last packing of the data files", ""};

void Fail(const PackFailure& failure, const kit::Status& why) {
  std::string here = kit::CurrentProcess().CurrentDirectory();
  KitTellSysop(std::string(failure.sentence) + " in " + (here.empty() ? "." : here) + ": " + why.ToString() +
               failure.tail);
  Print(failure.text);
}

bool Exists(const char* name) { return kit::CurrentFiles().IsRegularFile(name); }

// A run where there is nothing to pack, most likely outside the door's directory:
// say so, and where, in one line of its own.
void SayNothingHere() {
  std::string here = KitWithoutControlBytes(kit::CurrentProcess().CurrentDirectory());
  if (here.empty()) here.push_back('.');  // not = ".": GCC 12 warns of an overlap there
  std::string line =
      Exists(kUserFile) ? std::string("No question file ") + kQuestionFile + " in " : std::string("No data files in ");
  line += here;
  line += ": nothing to pack.\r\n";
  KitPuts(line.c_str());
}

// The marker goes first, and the new files only once it is gone: a marker beside
// one new file would rename half a pass into place. False when the marker stayed,
// so the pass counts as committed and the next start finishes it.
bool DiscardNewFiles() {
  if (Exists(kPackCommitFile) && !kit::CurrentFiles().Remove(kPackCommitFile)) return false;
  for (const Replacement& r : kReplacements)
    if (Exists(r.fresh)) kit::CurrentFiles().Remove(r.fresh).IgnoreError();
  return true;
}

// Where each new answer entry comes from: entries of removed records are taken
// out and the later ones move down. The marks only cover records that exist, so
// the entries behind the last record move down too.
std::vector<uint16_t> KeptEntries(const bool* marks) {
  std::vector<uint16_t> sources;
  for (int i = 0; i < kMaxQuestions; ++i)
    if (!marks[i]) sources.push_back(uint16_t(i));
  return sources;
}

// Rewrites one user record into out; false when it is to be dropped: an empty Name,
// or no answer left among the first `former` entries.
bool PackUser(const uint8_t* in, uint8_t* out, const std::vector<uint16_t>& sources, int former) {
  if (in[kNameOffset] == 0) return false;
  std::memcpy(out, in, kAnswersOffset);
  const uint8_t* from = in + kAnswersOffset;
  uint8_t* to = out + kAnswersOffset;
  size_t kept = sources.size();
  unsigned answered = 0;
  for (size_t j = 0; j < kept; ++j) {
    uint8_t low = from[2 * sources[j]], high = from[2 * sources[j] + 1];
    to[2 * j] = low;
    to[2 * j + 1] = high;
    if (j < size_t(former)) answered |= low | high;
  }
  std::memset(to + 2 * kept, 0, 2 * (kMaxQuestions - kept));
  return answered != 0;
}

// Copies the packed user file into `fresh`. A missing user file packs to an empty one.
kit::Status PackUserFile(kit::File* users, kit::File& fresh, const bool* marks, int former) {
  if (!users) return kit::Status();
  int64_t size = 0;
  if (kit::Status sized = users->Size(&size); !sized) return sized;
  int64_t records = size / int64_t(kUserRecordSize);
  std::vector<uint16_t> sources = KeptEntries(marks);
  std::vector<uint8_t> in(kUsersPerChunk * kUserRecordSize), out(in.size());
  uint64_t written = 0;
  for (int64_t first = 0; first < records; first += int64_t(kUsersPerChunk)) {
    size_t count = size_t(std::min<int64_t>(records - first, int64_t(kUsersPerChunk)));
    kit::Status read = users->ReadExactly(uint64_t(first) * kUserRecordSize, in.data(), count * kUserRecordSize);
    if (!read) return read;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
      kept += PackUser(in.data() + i * kUserRecordSize, out.data() + kept * kUserRecordSize, sources, former);
    if (kit::Status wrote = fresh.WriteExactly(written, out.data(), kept * kUserRecordSize); !wrote) return wrote;
    written += kept * kUserRecordSize;
  }
  return kit::Status();
}

kit::Status WriteCommitMarker() {
  kit::Status why;
  std::unique_ptr<kit::File> marker = OpenShared(kPackCommitFile, kit::OpenMode::kCreate, &why);
  if (!marker) return why;
  if (why = marker->WriteExactly(0, kCommitText, sizeof kCommitText - 1); !why) return why;
  return marker->Sync();
}

// Timed deletion, by the clock's signed 32-bit difference, so that a Created time in
// the future (the clock set back) is a negative age and never old enough.
bool TooOld(const uint8_t* record, int32_t now) {
  if (votingSettings.DeleteAfter == 0 || (record[kFlagsOffset] & kNeverDelete)) return false;
  int32_t created = int32_t(GetU32(record + kCreatedOffset));
  int32_t age = int32_t(uint32_t(now) - uint32_t(created));
  return age > votingSettings.DeleteAfter;
}

}  // namespace

bool FinishInterruptedPack() {
  if (!Exists(kPackCommitFile) && !Exists(kNewQuestionFile) && !Exists(kNewUserFile)) return true;

  // A pass on another node holds both files from start to end: wait for it rather
  // than take its new files away from under it. Should the wait run out, that pass
  // is still at work, and its files are its own business.
  kit::Status whyQuestions, whyUsers;
  std::unique_ptr<kit::File> questions = OpenShared(kQuestionFile, kit::OpenMode::kRead, &whyQuestions);
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kRead, &whyUsers);
  if (whyQuestions.IsBusy() || whyUsers.IsBusy()) return true;

  if (!Exists(kPackCommitFile)) {
    DiscardNewFiles();
    return true;
  }
  for (const Replacement& r : kReplacements) {
    if (!Exists(r.fresh)) continue;
    if (kit::Status renamed = kit::CurrentFiles().Rename(r.fresh, r.old); !renamed) {
      Fail(kRecoveryFailed, renamed);
      return false;
    }
  }
  // Both renames must be on disk before the marker may go.
  if (kit::Status synced = kit::CurrentFiles().SyncDirectory(kDirectory); !synced) {
    Fail(kRecoveryFailed, synced);
    return false;
  }
  kit::CurrentFiles()
      .Remove(kPackCommitFile)
      .IgnoreError();  // if it stays, the next start removes it: nothing left to rename
  return true;
}

void PackFiles() {
  if (!FinishInterruptedPack()) return;
  int32_t now = int32_t(uint32_t(uint64_t(kit::CurrentClock().NowSeconds())));

  kit::Status why;
  std::unique_ptr<kit::File> questions = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite, &why);
  if (!questions) {
    if (why.IsMissing()) return SayNothingHere();
    // Nothing for the caller, as ever; the sysop learns why nothing was packed.
    std::string here = kit::CurrentProcess().CurrentDirectory();
    KitTellSysop("Unable to pack the data files in " + (here.empty() ? std::string(".") : here) + ": " +
                 why.ToString());
    return;
  }
  int64_t size = 0;
  if (why = questions->Size(&size); !why) return Fail(kPackFailed, why);
  int64_t records = size / int64_t(kQuestionRecordSize);
  std::vector<uint8_t> bytes(size_t(records) * kQuestionRecordSize);
  if (why = questions->ReadExactly(0, bytes.data(), bytes.size()); !why) return Fail(kPackFailed, why);

  // Only the first 400 records have columns in the user file; any behind them (a
  // damaged or foreign file) are carried over untouched, never deleted.
  int former = int(std::min<int64_t>(records, kMaxQuestions));
  bool marks[kMaxQuestions] = {};
  int removed = 0;
  for (int i = 0; i < former; ++i) {
    const uint8_t* record = bytes.data() + size_t(i) * kQuestionRecordSize;
    // A record found too old is not marked Deleted in the old file: it only leaves
    // the new one, so a pass that fails leaves the question file exactly as it was.
    marks[i] = (record[kFlagsOffset] & kDeleted) || TooOld(record, now);
    removed += marks[i];
  }
  if (removed == 0) return;

  kit::Status whyUsers;
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kRead, &whyUsers);
  Print(kDeletedQuestions);
  if (!users && !whyUsers.IsMissing()) return Fail(kPackFailed, whyUsers);

  // Nothing under the old names changes until both new files and the marker are on
  // disk; until then any failure just removes what was written.
  std::unique_ptr<kit::File> freshQuestions, freshUsers;
  auto fail = [&] {
    freshQuestions.reset();
    freshUsers.reset();
    if (DiscardNewFiles())
      Fail(kPackFailed, why);
    else
      Fail(kPackUnfinished, why);
  };

  freshQuestions = OpenShared(kNewQuestionFile, kit::OpenMode::kCreate, &why);
  if (!freshQuestions) return fail();
  size_t kept = 0;
  for (int64_t i = 0; i < records; ++i) {
    if (i < former && marks[i]) continue;
    std::memmove(bytes.data() + kept, bytes.data() + size_t(i) * kQuestionRecordSize, kQuestionRecordSize);
    kept += kQuestionRecordSize;
  }
  if (!(why = freshQuestions->WriteExactly(0, bytes.data(), kept)) || !(why = freshQuestions->Sync())) return fail();

  Print(kUserFilePacking);
  freshUsers = OpenShared(kNewUserFile, kit::OpenMode::kCreate, &why);
  if (!freshUsers || !(why = PackUserFile(users.get(), *freshUsers, marks, former)) || !(why = freshUsers->Sync()))
    return fail();

  if (!(why = WriteCommitMarker()) || !(why = kit::CurrentFiles().SyncDirectory(kDirectory))) return fail();

  // Committed. The new files stay open, and so held, across the renames: a door
  // that opens a data file now finds the new one held and waits for the end of
  // the pass.
  if (!(why = kit::CurrentFiles().Rename(kNewQuestionFile, kQuestionFile))) return fail();  // nothing replaced yet
  if (!(why = kit::CurrentFiles().Rename(kNewUserFile, kUserFile)) ||
      !(why = kit::CurrentFiles().SyncDirectory(kDirectory)))
    return Fail(kPackUnfinished, why);
  kit::CurrentFiles().Remove(kPackCommitFile).IgnoreError();
  Print(kDone);
}
