// The check of the data files. Both are held together for one pass, as a pack
// holds them (the question file first), so the two are seen in step even while
// callers vote; nothing is written, not even the end of a pack that was cut short,
// which is left for the door's next start.
//
// A missing question file is sound (no questions yet), told as information with
// the directory, since a check in the wrong directory finds none either; a
// missing user file is sound without a word (no caller yet). A file still held by
// another node after the door's wait, or one that cannot be read, counts as
// damaged: the check cannot vouch for it. BALLOTRA.NET, when there is one, is read
// while the question file is held and checked against it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/platform/platform.h"
#include "doorkit/terminal/cp437.h"
#include "records/records.h"
#include "report/formats.h"
#include "store/net_file.h"
#include "store/pack.h"
#include "store/record_access.h"

namespace report {
namespace {

constexpr size_t kUsersPerRead = 128;
// A user file of random bytes would give a line for nearly every caller: past
// this many lines of one kind the rest are counted in one line.
constexpr int kLinesPerKind = 20;

class Findings {
 public:
  explicit Findings(std::string* lines) : lines_(lines) {}

  void Damage(const std::string& line) {
    *lines_ += line + "\n";
    damaged_ = true;
  }
  void Info(const std::string& line) { *lines_ += "info: " + line + "\n"; }
  // A user file finding of a kind that may come once per caller.
  enum Kind { kEmptyName, kSameName, kBitsBeyond, kBitsUnheld, kKinds };
  void Caller(Kind kind, const std::string& line) {
    if (++count_[kind] <= kLinesPerKind) Damage(line);
  }
  // The callers past kLinesPerKind, one line a kind.
  void Finish() {
    static constexpr const char* kMore[kKinds] = {
        "callers with an empty name.", "callers with the name of an earlier caller.",
        "callers with answers beyond a question's answers.",
        "callers with answers for questions the question file does not hold."};
    for (int kind = 0; kind < kKinds; ++kind)
      if (count_[kind] > kLinesPerKind)
        Damage(std::string(kUserFile) + ": and " + std::to_string(count_[kind] - kLinesPerKind) + " more " +
               kMore[kind]);
  }
  bool damaged() const { return damaged_; }

 private:
  std::string* lines_;
  bool damaged_ = false;
  int64_t count_[kKinds] = {};
};

std::string Hex(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value);
  return buffer;
}

std::string Quoted(const char* name) {
  std::string utf8;
  kit::Cp437ToUtf8(KitWithoutControlBytes(name), &utf8);
  return "\"" + utf8 + "\"";
}

// A file's length against its record size; the whole records in it.
int64_t WholeRecordsOf(int64_t size, size_t recordSize, const char* name, Findings* findings) {
  int64_t records = size / int64_t(recordSize), tail = size % int64_t(recordSize);
  if (tail != 0)
    findings->Damage(std::string(name) + ": " + std::to_string(size) + " bytes, not a whole number of " +
                     std::to_string(recordSize) + "-byte records (" + std::to_string(tail) + " bytes behind record " +
                     std::to_string(records) + ").");
  return records;
}

// Opens a data file to read with the door's hold; nullptr with the finding told
// when it is not there to check.
std::unique_ptr<kit::File> Open(const char* name, Findings* findings, bool* missing) {
  kit::Status why;
  std::unique_ptr<kit::File> file = OpenShared(name, kit::OpenMode::kRead, &why);
  *missing = !file && why.IsMissing();
  if (!file && why.IsBusy())
    findings->Damage(std::string(name) + ": held by another node past the wait; not checked.");
  else if (!file && !*missing)
    findings->Damage(std::string(name) + ": cannot be opened (" + why.Reason() + "); not checked.");
  return file;
}

struct Questions {
  // Whether the records are known: read, or none since the file is missing. A file
  // that could not be read leaves the callers' sets unchecked against it.
  bool known = false;
  std::vector<QuestionRecord> records;  // the ones the door uses: at most 400
  // The callers' sets summed per question, to hold against the tallies.
  std::vector<std::vector<uint32_t>> chosen;
  std::vector<uint32_t> voted;
};

void CheckQuestions(kit::File& file, Questions* questions, Findings* findings) {
  int64_t size = -1;
  if (kit::Status s = file.Size(&size); !s)
    return findings->Damage(std::string(kQuestionFile) + ": cannot be read (" + s.Reason() + ").");
  int64_t records = WholeRecordsOf(size, kQuestionRecordSize, kQuestionFile, findings);
  if (records > kMaxQuestions)
    findings->Damage(std::string(kQuestionFile) + ": " + std::to_string(records) + " records, " +
                     std::to_string(records - kMaxQuestions) + " past the " + std::to_string(kMaxQuestions) +
                     "th (the door ignores them).");
  size_t used = size_t(std::min<int64_t>(records, kMaxQuestions));
  std::vector<uint8_t> bytes(used * kQuestionRecordSize);
  if (kit::Status s = file.ReadExactly(0, bytes.data(), bytes.size()); !s)
    return findings->Damage(std::string(kQuestionFile) + ": cannot be read (" + s.Reason() + ").");
  questions->records.resize(used);
  for (size_t i = 0; i < used; ++i) {
    QuestionRecord& r = questions->records[i];
    DecodeQuestion(bytes.data() + i * kQuestionRecordSize, &r);
    int limit = AnswerLimit(r);
    if (r.storedAnswerCount < 0 || r.storedAnswerCount > limit)
      findings->Damage(std::string(kQuestionFile) + ": question " + std::to_string(i + 1) + ": AnswerCount " +
                       std::to_string(r.storedAnswerCount) + ", outside 0.." + std::to_string(limit) + ".");
  }
  questions->chosen.assign(used, std::vector<uint32_t>(kOneLineAnswerLimit));
  questions->voted.assign(used, 0);
  questions->known = true;
}

// Names compare as SameName does: a to z without regard to case, other bytes equal.
std::string NameKey(const char* name) {
  std::string key;
  for (const char* p = name; *p != '\0'; ++p) key += (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
  return key;
}

void CheckUser(const UserRecord& user, int64_t number, Questions* questions,
               std::unordered_map<std::string, int64_t>* names, Findings* findings) {
  std::string caller = "caller " + std::to_string(number + 1);
  if (user.Name[0] == '\0') {
    findings->Caller(Findings::kEmptyName, std::string(kUserFile) + ": " + caller + " has an empty name.");
  } else {
    auto [earlier, fresh] = names->emplace(NameKey(user.Name), number);
    if (!fresh)
      findings->Caller(Findings::kSameName, std::string(kUserFile) + ": " + caller + " " + Quoted(user.Name) +
                                                " has the name of caller " + std::to_string(earlier->second + 1) + ".");
    else
      caller += " " + Quoted(user.Name);
  }

  if (!questions->known) return;
  int held = int(questions->records.size());
  int beyond = -1, beyondCount = 0, unheld = -1, unheldCount = 0;
  for (int q = 0; q < kMaxQuestions; ++q) {
    AnswerSet set = user.Answers[q];
    if (set == 0) continue;
    if (q >= held) {
      if (unheld < 0) unheld = q;
      ++unheldCount;
      continue;
    }
    const QuestionRecord& r = questions->records[size_t(q)];
    if (r.Flags & kDeleted) continue;  // never read again; packing takes the column out
    int answers = ShownAnswerCount(r);
    AnswerSet mask = AnswerSet((1u << answers) - 1) | kAddedAnswerMark;
    if (set & ~mask) {
      if (beyond < 0) beyond = q;
      ++beyondCount;
    }
    if (!HasVoted(set)) continue;
    ++questions->voted[size_t(q)];
    for (int i = 0; i < answers; ++i)
      if (set & (1u << i)) ++questions->chosen[size_t(q)][size_t(i)];
  }
  auto more = [](int count) {
    if (count <= 1) return std::string();
    return " (and " + std::to_string(count - 1) + (count == 2 ? " more question)" : " more questions)");
  };
  if (beyond >= 0) {
    const QuestionRecord& r = questions->records[size_t(beyond)];
    findings->Caller(Findings::kBitsBeyond,
                     std::string(kUserFile) + ": " + caller + ": answer set " + Hex(user.Answers[beyond]) +
                         " of question " + std::to_string(beyond + 1) + " chooses beyond its " +
                         std::to_string(ShownAnswerCount(r)) + " answers" + more(beyondCount) + ".");
  }
  if (unheld >= 0)
    findings->Caller(Findings::kBitsUnheld, std::string(kUserFile) + ": " + caller + ": answer set " +
                                                Hex(user.Answers[unheld]) + " for question " +
                                                std::to_string(unheld + 1) + ", which the question file does not hold" +
                                                more(unheldCount) + ".");
}

void CheckUsers(kit::File& file, Questions* questions, Findings* findings) {
  int64_t size = -1;
  if (kit::Status s = file.Size(&size); !s)
    return findings->Damage(std::string(kUserFile) + ": cannot be read (" + s.Reason() + ").");
  int64_t records = WholeRecordsOf(size, kUserRecordSize, kUserFile, findings);
  if (records > kMaxUsers)
    findings->Damage(std::string(kUserFile) + ": " + std::to_string(records) + " records, more than the " +
                     std::to_string(kMaxUsers) + " callers the door keeps.");
  // Records past the door's last are never read by a door, and a scan of a huge
  // file would hold both files longer than any node waits for them.
  const int64_t scanned = std::min<int64_t>(records, kMaxUsers);
  std::unordered_map<std::string, int64_t> names;
  std::vector<uint8_t> bytes(kUsersPerRead * kUserRecordSize);
  UserRecord user;
  for (int64_t first = 0; first < scanned; first += int64_t(kUsersPerRead)) {
    size_t count = size_t(std::min<int64_t>(scanned - first, int64_t(kUsersPerRead)));
    if (!file.ReadExactly(uint64_t(first) * kUserRecordSize, bytes.data(), count * kUserRecordSize))
      return findings->Damage(std::string(kUserFile) + ": cannot be read.");
    for (size_t i = 0; i < count; ++i) {
      DecodeUser(bytes.data() + i * kUserRecordSize, &user);
      CheckUser(user, first + int64_t(i), questions, &names, findings);
    }
  }
}

// Information only: the tallies are never recomputed from the callers' sets, and
// the editor's reset changes either side alone.
void CompareTallies(const Questions& questions, Findings* findings) {
  for (size_t q = 0; q < questions.records.size(); ++q) {
    const QuestionRecord& r = questions.records[q];
    if (r.Flags & kDeleted) continue;
    int answers = ShownAnswerCount(r);
    bool differ = r.VoterCount != questions.voted[q];
    std::string stored, summed;
    for (int i = 0; i < answers; ++i) {
      differ |= r.Votes[i] != questions.chosen[q][size_t(i)];
      stored += std::to_string(r.Votes[i]) + " ";
      summed += std::to_string(questions.chosen[q][size_t(i)]) + " ";
    }
    if (differ)
      findings->Info("question " + std::to_string(q + 1) + ": votes " + stored + "of " + std::to_string(r.VoterCount) +
                     " voters; the callers' answers give " + summed + "of " + std::to_string(questions.voted[q]) +
                     " (a reset of the votes does this).");
  }
}

// BALLOTRA.NET against the question file: every live network question at a
// record of its own that is there and not deleted, the others at none. Read while
// the question file is held, as every reader and writer of it does.
void CheckNet(const Questions& questions, Findings* findings) {
  if (!kit::CurrentFiles().IsRegularFile(kNetFile)) return;
  NetState net;
  if (kit::Status read = ReadNetFile(&net); !read)
    return findings->Damage(std::string(kNetFile) + ": " + read.Reason() + "; not checked.");
  if (!questions.known) return;
  const int held = int(questions.records.size());
  int told = 0, more = 0;
  auto damage = [&](const NetQuestion& q, const std::string& what) {
    if (++told <= kLinesPerKind)
      findings->Damage(std::string(kNetFile) + ": " + q.gid + " " + what + ".");
    else
      ++more;
  };
  std::unordered_map<int, const NetQuestion*> atRecord;
  for (const NetQuestion& q : net.questions) {
    std::string at = q.record >= 0 ? "question " + std::to_string(q.record + 1) : "";
    if (q.state != NetQuestionState::kLive) {
      if (q.record >= 0) damage(q, "is no live question but is at " + at);
      continue;
    }
    if (q.record < 0) {
      damage(q, "is live but at no question");
      continue;
    }
    if (q.record >= held) {
      damage(q, "is at " + at + ", past the " + std::to_string(held) + " questions of " + kQuestionFile);
      continue;
    }
    if (questions.records[size_t(q.record)].Flags & kDeleted) damage(q, "is at " + at + ", which is deleted");
    auto [earlier, fresh] = atRecord.emplace(q.record, &q);
    if (!fresh) damage(q, "is at " + at + ", as is " + earlier->second->gid);
  }
  if (more > 0)
    findings->Damage(std::string(kNetFile) + ": and " + std::to_string(more) + " more network questions out of step.");
}

void CheckPack(Findings* findings) {
  if (kit::CurrentFiles().IsRegularFile(kPackCommitFile)) {
    findings->Damage(std::string(kPackCommitFile) +
                     ": a pack was cut short after it committed; the data files may be out of step until the door "
                     "finishes it at its next start.");
    return;
  }
  for (const char* name : {kNewQuestionFile, kNewUserFile, kNewNetFile})
    if (kit::CurrentFiles().IsRegularFile(name))
      findings->Info(std::string(name) +
                     ": left by a pack cut short before it committed; the door removes it at its next start.");
}

}  // namespace

int CheckDataFiles(std::string* lines) {
  Findings findings(lines);
  Questions questions;
  bool questionsMissing = false, usersMissing = false;
  std::unique_ptr<kit::File> questionFile = Open(kQuestionFile, &findings, &questionsMissing);
  if (questionFile) CheckQuestions(*questionFile, &questions, &findings);
  if (questionsMissing) {
    questions.known = true;
    std::string here = KitWithoutControlBytes(kit::CurrentProcess().CurrentDirectory());
    findings.Info(std::string("no ") + kQuestionFile + " in " + (here.empty() ? "." : here) + ": no questions yet.");
  }
  // Opened while the question file is held: a pack holds both from its start to its
  // end, so the two files and its marks are seen as they stand between passes.
  std::unique_ptr<kit::File> userFile = Open(kUserFile, &findings, &usersMissing);
  if (userFile) CheckUsers(*userFile, &questions, &findings);
  findings.Finish();
  if (questionFile && questions.known && (userFile || usersMissing)) CompareTallies(questions, &findings);
  if (questionFile || questionsMissing) CheckNet(questions, &findings);
  CheckPack(&findings);
  return findings.damaged() ? 1 : 0;
}

}  // namespace report
