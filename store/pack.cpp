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
#include "store/net_file.h"
#include "store/record_access.h"

namespace {

constexpr char kDeletedQuestions[] = "\n\n\rThere are deleted questions!\n\n\rI will pack the question file NOW!\n\n\r";
constexpr char kUserFilePacking[] = "\n\rUserFile Packing";
constexpr char kDone[] = "Done!!\n\r\n";

constexpr const char* kDirectory = ".";
// A marker is one line: the new files it covers, by name, a space between two,
// ended by CR LF. A marker cut short (a pass killed while writing it, before
// anything was renamed) has no CR LF and counts as none.
constexpr size_t kMarkerLimit = 256;

// User records moved per read and write: a few hundred calls for a full file, not
// one per record, with both buffers small enough to stay in the cache.
constexpr size_t kUsersPerChunk = 128;

struct Replacement {
  const char* fresh;
  const char* old;
};
constexpr Replacement kReplacements[] = {
    {kNewQuestionFile, kQuestionFile}, {kNewUserFile, kUserFile}, {kNewNetFile, kNetFile}};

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

// The new files a commit covers: NQS, then NUS and NNT as asked; the renames go
// in this order.
std::vector<const Replacement*> Covered(bool withUsers, bool withNet) {
  std::vector<const Replacement*> covered{&kReplacements[0]};
  if (withUsers) covered.push_back(&kReplacements[1]);
  if (withNet) covered.push_back(&kReplacements[2]);
  return covered;
}

kit::Status WriteCommitMarker(const std::vector<const Replacement*>& covered) {
  std::string text;
  for (const Replacement* r : covered) text += (text.empty() ? "" : " ") + std::string(r->fresh);
  text += "\r\n";
  kit::Status why;
  std::unique_ptr<kit::File> marker = OpenShared(kPackCommitFile, kit::OpenMode::kCreate, &why);
  if (!marker) return why;
  if (why = marker->WriteExactly(0, text.data(), text.size()); !why) return why;
  return marker->Sync();
}

// What a marker on disk says. A marker of this door before NNT existed named
// exactly NQS and NUS, which reads the same way.
enum class Marker { kNone, kCommitted, kUnknown };
Marker ReadCommitMarker(std::vector<const Replacement*>* covered, kit::Status* why) {
  covered->clear();
  std::string text;
  if (*why = kit::CurrentFiles().ReadSmallFile(kPackCommitFile, kMarkerLimit + 1, &text); !*why)
    return why->IsMissing() ? Marker::kNone : Marker::kUnknown;
  if (text.size() > kMarkerLimit) {
    *why = kit::Status::Refused(kPackCommitFile, "longer than any marker of this door");
    return Marker::kUnknown;
  }
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return Marker::kNone;
  text.resize(text.size() - 2);
  for (size_t at = 0; at <= text.size();) {
    size_t space = std::min(text.find(' ', at), text.size());
    std::string name = text.substr(at, space - at);
    const Replacement* found = nullptr;
    for (const Replacement& r : kReplacements)
      if (name == r.fresh) found = &r;
    if (!found || std::find(covered->begin(), covered->end(), found) != covered->end()) {
      *why = kit::Status::Refused(kPackCommitFile, "names \"" + KitWithoutControlBytes(name.substr(0, 32)) +
                                                       "\", which is no new data file of this door");
      return Marker::kUnknown;
    }
    covered->push_back(found);
    at = space + 1;
  }
  return Marker::kCommitted;
}

// Where the commit stands when it fails: before the marker, or with nothing
// renamed yet, the new files may be thrown away; past the first rename, only
// finishing brings the files back in step.
kit::Status Commit(const std::vector<const Replacement*>& covered, bool* committed) {
  *committed = false;
  kit::Status why;
  if (!(why = WriteCommitMarker(covered)) || !(why = kit::CurrentFiles().SyncDirectory(kDirectory))) return why;
  if (!(why = kit::CurrentFiles().Rename(covered[0]->fresh, covered[0]->old))) return why;  // nothing replaced yet
  *committed = true;
  for (size_t i = 1; i < covered.size(); ++i)
    if (!(why = kit::CurrentFiles().Rename(covered[i]->fresh, covered[i]->old))) return why;
  if (!(why = kit::CurrentFiles().SyncDirectory(kDirectory))) return why;
  kit::CurrentFiles().Remove(kPackCommitFile).IgnoreError();  // the next start removes it: nothing left to rename
  return kit::Status();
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
  if (!Exists(kPackCommitFile) && !Exists(kNewQuestionFile) && !Exists(kNewUserFile) && !Exists(kNewNetFile))
    return true;

  // A pass on another node holds both files from start to end: wait for it rather
  // than take its new files away from under it. Should the wait run out, that pass
  // is still at work, and its files are its own business.
  kit::Status whyQuestions, whyUsers;
  std::unique_ptr<kit::File> questions = OpenShared(kQuestionFile, kit::OpenMode::kRead, &whyQuestions);
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kRead, &whyUsers);
  if (whyQuestions.IsBusy() || whyUsers.IsBusy()) return true;

  kit::Status why;
  std::vector<const Replacement*> covered;
  switch (ReadCommitMarker(&covered, &why)) {
    case Marker::kNone:
      DiscardNewFiles();
      return true;
    case Marker::kUnknown:
      Fail(kRecoveryFailed, why);
      return false;
    case Marker::kCommitted:
      break;
  }
  // A covered file that is gone was renamed before the pass stopped.
  for (const Replacement* r : covered) {
    if (!Exists(r->fresh)) continue;
    if (kit::Status renamed = kit::CurrentFiles().Rename(r->fresh, r->old); !renamed) {
      Fail(kRecoveryFailed, renamed);
      return false;
    }
  }
  // Both renames must be on disk before the marker may go.
  if (kit::Status synced = kit::CurrentFiles().SyncDirectory(kDirectory); !synced) {
    Fail(kRecoveryFailed, synced);
    return false;
  }
  // New files the marker does not cover are no part of the commit.
  for (const Replacement& r : kReplacements)
    if (std::find(covered.begin(), covered.end(), &r) == covered.end() && Exists(r.fresh))
      kit::CurrentFiles().Remove(r.fresh).IgnoreError();
  kit::CurrentFiles()
      .Remove(kPackCommitFile)
      .IgnoreError();  // if it stays, the next start removes it: nothing left to rename
  return true;
}

kit::Status CommitNewFiles(bool withUsers, bool withNet) {
  bool committed = false;
  kit::Status why = Commit(Covered(withUsers, withNet), &committed);
  if (!why && !committed) DiscardNewFiles();
  return why;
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
  // The network's questions know their record numbers, so BALLOTRA.NET is
  // renumbered in the same commit; one that cannot be read stops the pass, since
  // packing without it would leave it pointing at other questions.
  NetState net;
  bool withNet = Exists(kNetFile);
  if (withNet) {
    if (why = ReadNetFile(&net); !why) return Fail(kPackFailed, why);
    std::vector<int> newNumber(size_t(records), -1);
    for (int64_t i = 0, next = 0; i < records; ++i)
      if (i >= former || !marks[i]) newNumber[size_t(i)] = int(next++);
    RenumberNet(net, newNumber);
  }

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

  if (withNet && !(why = WriteNewNetFile(net))) return fail();

  // The new data files stay open, and so held, across the renames: a door that
  // opens a data file then finds the new one held and waits for the end of the
  // pass, and reads BALLOTRA.NET only after that.
  bool committed = false;
  if (why = Commit(Covered(true, withNet), &committed); !why) return committed ? Fail(kPackUnfinished, why) : fail();
  Print(kDone);
}
