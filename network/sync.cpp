#include "network/sync.h"

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// What of a record's flags is the origin's to say. kDeleted travels as a message of
// its own, and a forced question is a board's own choice.
constexpr uint8_t kPublicFlags =
    kMultipleAnswerQuestion | kAnonymous | kOneLineAnswers | kNeverDelete | kCanAddAnswers | kMultipleAddsPerUser;
// What a board keeps of its own over the origin's updates.
constexpr uint8_t kLocalFlags = kDeleted | kForcedQuestion;

std::string Field(const char* field, int length) { return std::string(field, strnlen(field, size_t(length))); }

int AnswerLimitOf(uint8_t flags) { return (flags & kOneLineAnswers) ? kOneLineAnswerLimit : kTwoLineAnswerLimit; }

int UsedLines(const NetContent& content) {
  int lines = (content.flags & kOneLineAnswers) ? content.answerCount : 2 * content.answerCount;
  return std::clamp(lines, 0, kAnswerLineCount);
}

// Tallies count by answer number, so only answers added behind the others keep
// every tally meaningful; any other change of the list needs a new epoch.
bool KeepsAnswers(const NetContent& before, const NetContent& after) {
  if (before.answerCount == 0) return true;
  if ((before.flags & kOneLineAnswers) != (after.flags & kOneLineAnswers)) return false;
  if (after.answerCount < before.answerCount) return false;
  for (int k = 0; k < UsedLines(before); ++k)
    if (before.lines[k] != after.lines[k]) return false;
  return true;
}

bool WithinBounds(const NetContent& content, std::string* why) {
  if (content.text.size() > size_t(kQuestionTextLength)) return *why = "question text too long", false;
  for (const std::string& line : content.lines)
    if (line.size() > size_t(kAnswerLineLength)) return *why = "answer line too long", false;
  if (content.answerCount < 0 || content.answerCount > AnswerLimitOf(content.flags))
    return *why = "answer count out of range", false;
  if (content.creator.size() > size_t(kNameLength)) return *why = "creator name too long", false;
  if (content.originName.size() > size_t(kBoardNameLength)) return *why = "board name too long", false;
  return true;
}

QuestionRecord* RecordOf(BoardFiles& files, const NetQuestion& question) {
  if (question.state != NetQuestionState::kLive) return nullptr;
  if (question.record < 0 || size_t(question.record) >= files.questions.size()) return nullptr;
  return &files.questions[size_t(question.record)];
}

uint16_t Moved(uint16_t total, int64_t delta) { return uint16_t(std::clamp<int64_t>(total + delta, 0, kMaxCount)); }

// The record's totals follow one board's tally from `before` to `after`.
void MoveTotals(QuestionRecord* record, const NetTally& before, const NetTally& after) {
  if (!record) return;
  record->VoterCount = Moved(record->VoterCount, int64_t(after.voters) - before.voters);
  for (int i = 0; i < kOneLineAnswerLimit; ++i)
    record->Votes[i] = Moved(record->Votes[i], int64_t(after.votes[i]) - before.votes[i]);
}

void ZeroVotes(QuestionRecord* record) {
  record->VoterCount = 0;
  std::fill(std::begin(record->Votes), std::end(record->Votes), uint16_t(0));
}

void NoteClear(BoardFiles& files, int record) {
  if (std::find(files.clearAnswers.begin(), files.clearAnswers.end(), record) == files.clearAnswers.end())
    files.clearAnswers.push_back(record);
}

// A new epoch reached this board: every tally counted before it is void, its own
// callers' answers too, so they may answer again.
void AdoptEpoch(BoardFiles& files, NetQuestion& question, uint32_t epoch) {
  question.epoch = epoch;
  question.tallies.clear();
  if (QuestionRecord* record = RecordOf(files, question)) {
    ZeroVotes(record);
    NoteClear(files, question.record);
  }
}

// A question with its content into a new record at the end of the file, its
// totals those of the tallies known; false when the file is full.
bool Place(BoardFiles& files, NetQuestion& question) {
  if (files.questions.size() >= size_t(kMaxQuestions)) return false;
  QuestionRecord record;
  RecordFromContent(question.content, false, &record);
  for (const auto& [board, tally] : question.tallies) MoveTotals(&record, NetTally{}, tally);
  question.record = int(files.questions.size());
  question.state = NetQuestionState::kLive;
  files.questions.push_back(record);
  NoteClear(files, question.record);
  return true;
}

// The sysop of this board deleted a record of another board's question: it takes
// no more part in it.
// The record first: an import asks this of every message, and few records are deleted.
bool DroppedHere(BoardFiles& files, NetQuestion& question, const Address& self) {
  QuestionRecord* record = RecordOf(files, question);
  if (!record || !(record->Flags & kDeleted)) return false;
  if (question.origin == FormatAddress(self)) return false;
  question.state = NetQuestionState::kDropped;
  question.record = -1;
  return true;
}

void Finish(NetQuestion& question) {
  question.state = NetQuestionState::kDeleted;
  question.record = -1;
}

// Every version (and epoch) this board sends rises past all it may have sent: past
// the last one noted, and past the clock's seconds, since an export killed after
// its packet went out and before BALLOTRA.NET noted it loses the note, not the
// message, and what it sends next must not come under a number already used.
uint32_t Raised(uint32_t last, int64_t now) {
  return uint32_t(std::min<int64_t>(std::max<int64_t>(int64_t(last) + 1, now), UINT32_MAX));
}

bool TallyEmpty(const NetTally& tally) {
  return tally.voters == 0 &&
         std::all_of(std::begin(tally.votes), std::end(tally.votes), [](uint16_t v) { return v == 0; });
}

bool SameCounts(const NetTally& a, const NetTally& b) {
  return a.voters == b.voters && std::equal(std::begin(a.votes), std::end(a.votes), std::begin(b.votes));
}

// FindByGid through files.byGid: an import takes every message by its gid, and a
// scan of 400 questions a message was most of its time.
NetQuestion* Find(BoardFiles& files, const std::string& gid) {
  std::vector<NetQuestion>& questions = files.net.questions;
  auto at = files.byGid.find(gid);
  if (at != files.byGid.end() && at->second < questions.size() && questions[at->second].gid == gid)
    return &questions[at->second];
  files.byGid.clear();
  for (size_t i = 0; i < questions.size(); ++i) files.byGid.emplace(questions[i].gid, i);
  at = files.byGid.find(gid);
  return at == files.byGid.end() ? nullptr : &questions[at->second];
}

PollMessage Message(PollKind kind, const NetQuestion& question, const BoardSettings& settings) {
  PollMessage message;
  message.kind = kind;
  message.board = settings.address;
  message.gid = question.gid;
  message.version = question.version;
  message.epoch = question.epoch;
  // Every kind carries the question, for the subject and body a reader sees.
  message.content = question.content;
  message.boardName = settings.name.substr(0, size_t(kBoardNameLength));
  return message;
}

// The origin's side of one of its questions.
void CollectOrigin(BoardFiles& files, NetQuestion& question, const BoardSettings& settings, int64_t now,
                   std::vector<PollMessage>* out) {
  QuestionRecord* record = RecordOf(files, question);
  const bool deleted = question.state == NetQuestionState::kDeleted || (record && (record->Flags & kDeleted));
  if (deleted) {
    Finish(question);
    if (question.sentDelete) return;
    question.sentDelete = true;
    // Never shared: no board knows of it.
    if (question.sentVersion == 0) return;
    out->push_back(Message(PollKind::kDelete, question, settings));
    return;
  }
  if (!record) return;

  NetContent content = ContentOfRecord(*record, settings.name);
  if (question.sentVersion == 0 || content != question.content) {
    if (question.sentVersion != 0 && !KeepsAnswers(question.content, content)) {
      question.epoch = Raised(question.epoch, now);
      question.tallies.clear();
      ZeroVotes(record);
      NoteClear(files, question.record);
    }
    question.content = content;
    question.version = Raised(question.version, now);
    question.sentVersion = question.version;
    question.sentEpoch = question.epoch;
    PollMessage message = Message(PollKind::kQuestion, question, settings);
    message.content = question.content;
    out->push_back(message);
  }
  if (question.sentEpoch < question.epoch) {
    question.sentEpoch = question.epoch;
    out->push_back(Message(PollKind::kReset, question, settings));
  }
}

Applied TakeQuestion(BoardFiles& files, NetQuestion& question, const PollMessage& message) {
  bool changed = false;
  if (message.epoch > question.epoch) {
    AdoptEpoch(files, question, message.epoch);
    changed = true;
  }
  if (message.version <= question.version) return changed ? Applied::kChanged : Applied::kNothing;
  question.version = message.version;
  question.content = message.content;
  question.content.flags &= kPublicFlags;
  if (QuestionRecord* record = RecordOf(files, question)) {
    QuestionRecord updated;
    RecordFromContent(question.content, false, &updated);
    updated.Flags |= uint8_t(record->Flags & kLocalFlags);
    updated.VoterCount = record->VoterCount;
    std::copy(std::begin(record->Votes), std::end(record->Votes), std::begin(updated.Votes));
    *record = updated;
  } else if (question.state == NetQuestionState::kWaiting) {
    Place(files, question);
  }
  return Applied::kChanged;
}

Applied TakeTally(BoardFiles& files, NetQuestion& question, const std::string& from, const PollMessage& message,
                  bool atOrigin, std::string* why) {
  const NetTally& tally = message.tally;
  if (tally.epoch < question.epoch) return Applied::kNothing;
  // Epochs are the origin's to make: there a later one is no reset missed.
  if (atOrigin && tally.epoch > question.epoch)
    return *why = from + " counts in an epoch " + message.gid + " never had", Applied::kRefused;
  bool changed = false;
  if (tally.epoch > question.epoch) {
    AdoptEpoch(files, question, tally.epoch);
    changed = true;
  }
  // One search of the board's tally, for reading and for writing it.
  auto known = question.tallies.lower_bound(from);
  const bool heard = known != question.tallies.end() && known->first == from;
  NetTally before = heard ? known->second : NetTally{};
  if (heard && tally.version <= before.version) return changed ? Applied::kChanged : Applied::kNothing;
  if (tally.version == 0) return changed ? Applied::kChanged : Applied::kNothing;
  MoveTotals(RecordOf(files, question), before, tally);
  if (heard)
    known->second = tally;
  else
    question.tallies.emplace_hint(known, from, tally);
  return Applied::kChanged;
}

}  // namespace

NetContent ContentOfRecord(const QuestionRecord& record, const std::string& originName) {
  NetContent content;
  content.text = Field(record.Text, kQuestionTextLength);
  content.flags = uint8_t(record.Flags & kPublicFlags);
  content.answerCount = ShownAnswerCount(record);
  const int used = UsedLines(content);
  for (int k = 0; k < used; ++k) content.lines[k] = Field(record.AnswerLines[k], kAnswerLineLength);
  content.created = record.Created;
  if (!(record.Flags & kAnonymous)) content.creator = Field(record.Creator, kNameLength);
  content.originName = originName.substr(0, size_t(kBoardNameLength));
  return content;
}

void RecordFromContent(const NetContent& content, bool atOrigin, QuestionRecord* record) {
  *record = QuestionRecord{};
  PutText(record->Text, kQuestionTextLength + 1, content.text.c_str());
  for (int k = 0; k < kAnswerLineCount; ++k)
    PutText(record->AnswerLines[k], kAnswerLineLength + 1, content.lines[k].c_str());
  record->Flags = uint8_t(content.flags & kPublicFlags);
  if (!atOrigin) record->Flags &= uint8_t(~kCanAddAnswers);
  record->AnswerCount = int8_t(std::clamp(content.answerCount, 0, AnswerLimit(*record)));
  std::string creator = content.creator;
  if (!atOrigin && !content.creator.empty() && !content.originName.empty()) creator += " @ " + content.originName;
  if (content.flags & kAnonymous) creator.clear();
  PutText(record->Creator, kNameLength + 1, creator.substr(0, size_t(kNameLength)).c_str());
  record->Created = content.created;
}

NetTally OwnTally(const QuestionRecord& record, const NetQuestion& question) {
  int64_t voters = record.VoterCount;
  int64_t votes[kOneLineAnswerLimit];
  for (int i = 0; i < kOneLineAnswerLimit; ++i) votes[i] = record.Votes[i];
  for (const auto& [board, tally] : question.tallies) {
    if (tally.epoch != question.epoch) continue;
    voters -= tally.voters;
    for (int i = 0; i < kOneLineAnswerLimit; ++i) votes[i] -= tally.votes[i];
  }
  NetTally own;
  own.version = question.sentTally.version;
  own.epoch = question.epoch;
  own.voters = uint16_t(std::max<int64_t>(voters, 0));
  for (int i = 0; i < kOneLineAnswerLimit; ++i) own.votes[i] = uint16_t(std::max<int64_t>(votes[i], 0));
  return own;
}

std::vector<PollMessage> CollectNews(BoardFiles& files, const BoardSettings& settings, int64_t now) {
  std::vector<PollMessage> out;
  const std::string self = FormatAddress(settings.address);
  for (NetQuestion& question : files.net.questions) {
    const bool origin = question.origin == self;
    if (origin) {
      CollectOrigin(files, question, settings, now, &out);
    } else if (DroppedHere(files, question, settings.address)) {
      continue;
    }
    QuestionRecord* record = RecordOf(files, question);
    if (!record) continue;
    NetTally own = OwnTally(*record, question);
    const NetTally& sent = question.sentTally;
    // At a new epoch a board that sent nothing counts as zero everywhere.
    const bool unchanged = own.epoch == sent.epoch ? SameCounts(own, sent) : TallyEmpty(own);
    if (unchanged) continue;
    own.version = Raised(sent.version, now);
    question.sentTally = own;
    PollMessage message = Message(PollKind::kTally, question, settings);
    message.tally = own;
    out.push_back(message);
  }
  return out;
}

Applied ApplyNews(BoardFiles& files, const PollMessage& message, const BoardSettings& settings, int64_t now,
                  std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  const std::optional<std::pair<Address, uint32_t>> gid = ParseGid(message.gid);
  if (!gid) return *why = "not a question id: " + message.gid, Applied::kRefused;
  if (message.board == settings.address) return Applied::kNothing;
  const std::string from = FormatAddress(message.board);
  if (message.kind != PollKind::kTally && message.board != gid->first)
    return *why = from + " is not the origin of " + message.gid, Applied::kRefused;
  if (message.kind == PollKind::kQuestion && !WithinBounds(message.content, why)) return Applied::kRefused;
  // Only the origin makes questions of its address: another board's news of one
  // this board does not know is of a question lost here, not a new one.
  NetQuestion* question = Find(files, message.gid);
  if (gid->first == settings.address && !question)
    return *why = "no such question of this board: " + message.gid, Applied::kRefused;

  NetBoard& board = files.net.boards[from];
  if (!message.boardName.empty()) board.name.assign(message.boardName, 0, size_t(kBoardNameLength));
  board.lastHeard = now;

  // Nothing to keep of a question not heard of: no entry for it.
  const bool empty = message.kind == PollKind::kQuestion ? message.version == 0 && message.epoch == 0
                     : message.kind == PollKind::kTally  ? message.tally.version == 0
                     : message.kind == PollKind::kReset  ? message.epoch == 0
                                                         : false;
  if (!question && empty) return Applied::kNothing;
  if (!question) {
    NetQuestion fresh;
    fresh.gid = message.gid;
    fresh.origin = FormatAddress(gid->first);
    fresh.state = NetQuestionState::kWaiting;
    files.net.questions.push_back(fresh);
    question = &files.net.questions.back();
    files.byGid[fresh.gid] = files.net.questions.size() - 1;
  }
  if (question->state == NetQuestionState::kDeleted || question->state == NetQuestionState::kDropped)
    return Applied::kNothing;
  if (DroppedHere(files, *question, settings.address)) return Applied::kChanged;

  switch (message.kind) {
    case PollKind::kQuestion:
      return TakeQuestion(files, *question, message);
    case PollKind::kTally:
      return TakeTally(files, *question, from, message, gid->first == settings.address, why);
    case PollKind::kReset:
      if (message.epoch <= question->epoch) return Applied::kNothing;
      AdoptEpoch(files, *question, message.epoch);
      return Applied::kChanged;
    case PollKind::kDelete:
      if (QuestionRecord* record = RecordOf(files, *question)) record->Flags |= kDeleted;
      Finish(*question);
      return Applied::kChanged;
  }
  return Applied::kNothing;
}

void PlaceWaiting(BoardFiles& files) {
  for (NetQuestion& question : files.net.questions)
    if (question.state == NetQuestionState::kWaiting && question.version > 0 && !Place(files, question)) return;
}

NetQuestion& ShareQuestion(NetState& state, const BoardSettings& settings, int record, const QuestionRecord& question) {
  // The pack tells this board's questions from others' by it.
  if (state.board.empty()) state.board = FormatAddress(settings.address);
  std::string gid = MakeGid(settings.address, state.nextSerial++);
  while (FindByGid(state, gid)) gid = MakeGid(settings.address, state.nextSerial++);
  NetQuestion shared;
  shared.gid = gid;
  shared.origin = FormatAddress(settings.address);
  shared.record = record;
  shared.state = NetQuestionState::kLive;
  shared.content = ContentOfRecord(question, settings.name);
  state.questions.push_back(shared);
  return state.questions.back();
}

void ResetAtOrigin(NetQuestion& question) {
  ++question.epoch;
  question.tallies.clear();
}

}  // namespace net
