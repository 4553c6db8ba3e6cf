// The sysop's question editor: one question on one screen, one change at a time,
// each made on a copy read afresh under the question file's hold and written at once.
// The editor speaks alike in both colour schemes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/answer_input.h"
#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "manage/answer_sets.h"
#include "manage/manage.h"
#include "network/address.h"
#include "network/sync.h"
#include "store/net_file.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

constexpr char kPickHeader[] = "                               Edit A Question\n\r";

constexpr char kQuestionLine[] = "`bright`Q) `bright red`%s\n\r";
constexpr char kCreatorLine[] = "`bright`N) `red`By: `bright red`%s";
constexpr char kVotersLine[] = "     `red`People that voted: `bright red`%u\n\n\r";
constexpr char kNeverDeleteLabel[] = "`bright`!) `red`Never delete: `bright red`";
constexpr char kCanAddLabel[] = "`bright`@) `red`Can Add Answers: `bright red`";
constexpr char kMultipleLabel[] = "`bright`#) `red`Multiple Answer Question: `bright red`";
constexpr char kAnonymousLabel[] = "`bright`$) `red`Anonymous: `bright red`";
constexpr char kForcedLabel[] = "   `bright`*) `red`Forced Question: `bright red`";
constexpr char kMultipleAddsLabel[] = "`bright`&) `red`Multiple Adds Per User: `bright red`";
constexpr char kAnswerLine[] = "`bright`%2d) `green`%s  `red`Votes: `bright red`%u";
constexpr char kSecondLine[] = "    `green`%s\n\r";
constexpr char kPromptStart[] = "\n\r`bright`Enter what to change or [E]rase answer, ";
constexpr char kAddOffer[] = "[A]dd answer, ";
constexpr char kPromptEnd[] = "[R]eset votes, [D]one: `green`";

constexpr char kAnswerRequest[] = "`bright green`Please enter the new answer:\n\r";
constexpr char kAnswerRuler[] = "`green`[------------------------------]\n\r ";
constexpr char kMaximumAnswers[] = "Sorry, this question already has the maximum number of answers.\n\r";

constexpr char kErasePrompt[] = "`bright`Which answer to erase or [Q]uit: `green`";
constexpr char kEraseSure[] = "\n\r`bright`Are you sure? (Y/N) `green`";
constexpr char kEraseNo[] = "No";
constexpr char kEraseYes[] = "Yes\n\r\n`red`Working ...";

constexpr char kQuestionRequest[] = "`bright green`Enter The Question (blank line cancels)\n\r";
constexpr char kQuestionRuler[] =
    "`green`[----------------------------------------------------------------------]\n\r ";
constexpr char kCreatorRequest[] = "`bright green`Enter The Creator's Name\n\r";
constexpr char kCreatorRuler[] = "`green`[----------------------------------]\n\r ";

constexpr char kResetMenu[] =
    "`bright red`Reset what?\n\n\r"
    "`bright`1 - `bright red`Vote counts\n\r"
    "`bright`2 - `bright red`Make All users vote on this question again\n\r"
    "`bright`3 - `bright red`Do both ... recommended\n\r"
    "`bright`Q - `bright red`Quit\n\n\r"
    "`bright red`So what is it:";
constexpr char kResetQuit[] = " `bright green`Quit";
constexpr char kResetEcho[] = " `bright green`%c\n\n\r";
constexpr char kResetSure[] = "`bright`Ya sure ya wanna do that? (Y/N)";
constexpr char kResetNo[] = " `bright green`No";
constexpr char kResetYes[] = " `bright green`Yes\n\n\r`red`Working...";

constexpr char kBelongsElsewhere[] = "\n\r`bright red`This question belongs to %s; it is edited there.\n\r";

constexpr char kInvalidResponse[] = "That is not a valid response.\n\r\n";
constexpr char kNoUserAccess[] = "Unable to access the user file.\n\r";
constexpr char kQuestionNotWritten[] = "\n\rUnable to write question to file.\n\r";

// The flag keys in the order the screen lists them.
struct FlagKey {
  char key;
  uint8_t flag;
};
constexpr FlagKey kFlagKeys[] = {{'!', kNeverDelete}, {'@', kCanAddAnswers},       {'#', kMultipleAnswerQuestion},
                                 {'$', kAnonymous},   {'&', kMultipleAddsPerUser}, {'*', kForcedQuestion}};

// User records per read and write of a pass: 32766 records go in a few dozen calls.
constexpr size_t kUsersPerChunk = 1024;

// What the editor does after a command.
enum class Next { kScreen, kList, kLeave };

void Print(const char* text) { KitPrintf("%s", text); }

bool OneLine(const QuestionRecord& question) { return (question.Flags & kOneLineAnswers) != 0; }

const char* FirstLine(const QuestionRecord& question, int answer) {
  return question.AnswerLines[OneLine(question) ? answer : 2 * answer];
}

void PrintFlag(const char* label, bool on, const char* onText, const char* offText) {
  Print(label);
  Print(on ? onText : offText);
}

void DrawScreen(const QuestionRecord& question, bool addOffered) {
  SceneBreak();
  KitPrintf(kQuestionLine, KitWithoutControlBytes(question.Text).c_str());
  KitPrintf(kCreatorLine, KitWithoutControlBytes(question.Creator).c_str());
  KitPrintf(kVotersLine, unsigned(question.VoterCount));
  PrintFlag(kNeverDeleteLabel, question.Flags & kNeverDelete, "ON  ", "OFF ");
  PrintFlag(kCanAddLabel, question.Flags & kCanAddAnswers, "ON  ", "OFF ");
  PrintFlag(kMultipleLabel, question.Flags & kMultipleAnswerQuestion, "ON\n\r", "OFF\n\r");
  PrintFlag(kAnonymousLabel, question.Flags & kAnonymous, "ON  ", "OFF ");
  PrintFlag(kForcedLabel, question.Flags & kForcedQuestion, "ON  ", "OFF ");
  PrintFlag(kMultipleAddsLabel, question.Flags & kMultipleAddsPerUser, "ON\n\n\r", "OFF\n\n\r");
  for (int i = 0; i < ShownAnswerCount(question); ++i) {
    KitPrintf(kAnswerLine, i + 1, KitWithoutControlBytes(FirstLine(question, i)).c_str(), unsigned(question.Votes[i]));
    KitPrintf("\n\r");
    if (!OneLine(question) && question.AnswerLines[2 * i + 1][0] != '\0')
      KitPrintf(kSecondLine, KitWithoutControlBytes(question.AnswerLines[2 * i + 1]).c_str());
  }
  Print(kPromptStart);
  if (addOffered) Print(kAddOffer);
  Print(kPromptEnd);
}

// Clears the whole field first, so nothing of the old text stays behind the NUL.
void StoreText(char* field, size_t size, const char* text, int length) {
  std::memset(field, 0, size);
  std::memcpy(field, text, strnlen(text, size_t(length)));
}

struct AnswerText {
  char first[kAnswerLineLength + 1] = {};
  char second[kAnswerLineLength + 1] = {};
};

// The prompt and input of a new answer text; false when the first line is empty.
bool ReadAnswerText(const QuestionRecord& question, AnswerText* text) {
  Print(kAnswerRequest);
  Print(kAnswerRuler);
  if (OneLine(question))
    KitInputString(text->first, kAnswerLineLength, ' ', 255);
  else
    AnswerLineInput(text->first, text->second, " ");
  return text->first[0] != '\0';
}

void StoreAnswer(QuestionRecord* question, int answer, const AnswerText& text) {
  if (OneLine(*question)) {
    StoreText(question->AnswerLines[answer], sizeof question->AnswerLines[0], text.first, kAnswerLineLength);
  } else {
    StoreText(question->AnswerLines[2 * answer], sizeof question->AnswerLines[0], text.first, kAnswerLineLength);
    StoreText(question->AnswerLines[2 * answer + 1], sizeof question->AnswerLines[0], text.second, kAnswerLineLength);
  }
}

// A change to the question record alone: read afresh, change, write. kLeave when
// the record access failed (it has told the sysop).
template <typename Change>
Next ChangeQuestion(int number, QuestionRecord* question, Change change) {
  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return Next::kLeave;
  change(&fresh);
  if (!WriteQuestion(fresh, std::move(file), number)) return Next::kLeave;
  *question = fresh;
  return Next::kScreen;
}

// A change to the question record that every caller's answer set must follow
// (RunPass), and the editor's own copy of the sysop's record brought up to date.
// done runs, when the pass was done, before the question file is let go.
Next ChangeWithUsers(int number, QuestionRecord* question, std::unique_ptr<kit::File> questions,
                     const QuestionRecord& before, const QuestionRecord& after, const SetChange& change,
                     const std::function<void()>& done = {}) {
  PassResult result = RunPass(*questions, number, before, after, change);
  if (result == PassResult::kDone && done) done();
  questions.reset();
  if (result == PassResult::kNoUserAccess) {
    Tell(kNoUserAccess);
    return Next::kScreen;
  }
  if (result == PassResult::kQuestionNotWritten) {
    Tell(kQuestionNotWritten);
    return Next::kLeave;
  }
  // The pass wrote the sysop's set on disk too, so the copy in memory is refreshed
  // from the file, not written over it. Only a set still waiting to be saved must
  // follow the pass in memory before it is written.
  if (sessionState.UnsavedAnswers.test(size_t(number))) {
    AnswerSet& own = sessionState.User.Answers[number];
    own = ChangedSet(own, change);
  }
  SaveUserRecord();
  *question = after;
  return Next::kScreen;
}

Next AddAnswer(int number, QuestionRecord* question) {
  AnswerText text;
  if (!ReadAnswerText(*question, &text)) return Next::kScreen;
  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return Next::kLeave;
  int a = ShownAnswerCount(fresh);
  if (a >= AnswerLimit(fresh)) {
    file.reset();
    Tell(kMaximumAnswers);
    return Next::kLeave;
  }
  fresh.AnswerCount = int8_t(a + 1);
  StoreAnswer(&fresh, a, text);
  fresh.Votes[a] = 0;
  if (!WriteQuestion(fresh, std::move(file), number)) return Next::kLeave;
  *question = fresh;
  return Next::kScreen;
}

Next EraseAnswer(int number, QuestionRecord* question) {
  Print(kErasePrompt);
  char line[3] = {};
  KitInputString(line, 2, 32, 255);
  if (std::toupper(uint8_t(line[0])) == 'Q') return Next::kScreen;
  int answer = ParseNumber(line);
  if (answer < 1 || answer > ShownAnswerCount(*question)) return Next::kScreen;
  Print(kEraseSure);
  if (KitGetAnswer("YN") == 'N') {
    Print(kEraseNo);
    return Next::kScreen;
  }
  Print(kEraseYes);

  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return Next::kLeave;
  int e = answer - 1, c = ShownAnswerCount(fresh);
  // Another node's editor may have erased answers since this screen was drawn; the
  // pass must not move the callers' choices of answers that are gone.
  if (e >= c) {
    file.reset();
    *question = fresh;
    return Next::kScreen;
  }
  QuestionRecord after = WithoutAnswer(fresh, e);
  return ChangeWithUsers(number, question, std::move(file), fresh, after, SetChange{e, c});
}

// The same board, however its address is spelled.
bool SameBoard(const std::string& a, const std::string& b) {
  std::optional<net::Address> x = net::ParseAddress(a), y = net::ParseAddress(b);
  return x && y ? *x == *y : a == b;
}

// BALLOTRA.NET, read while the caller holds the question file. False, after telling
// the sysop why, when it cannot be read: the question is then taken as local.
bool ReadNet(NetState* state) {
  if (kit::Status read = ReadNetFile(state); !read) {
    KitTellSysop("Unable to read " + DataFilePath(kNetFile) + ": " + read.Reason());
    return false;
  }
  return true;
}

// The name of the board a network question at number was posted on, when that is
// another board: only there is it edited and reset. nullopt for a question of this
// board, or with network polls off.
std::optional<std::string> OtherOrigin(int number) {
  if (!votingSettings.NetworkOn()) return std::nullopt;
  NetState state;
  {
    std::unique_ptr<kit::File> held = OpenShared(kQuestionFile, kit::OpenMode::kRead);
    if (!held || !ReadNet(&state)) return std::nullopt;
  }
  const NetQuestion* q = FindByRecord(state, number);
  if (!q || q->state != NetQuestionState::kLive || SameBoard(q->origin, votingSettings.NetworkAddress))
    return std::nullopt;
  return q->content.originName.empty() ? q->origin : q->content.originName;
}

// A reset of the votes of this board's network question at number starts a new
// epoch for every board. The caller holds the question file and has written the
// reset record; a NET that cannot be written leaves the reset to this board, and
// the sysop is told.
void ResetOnNetwork(int number) {
  if (!votingSettings.NetworkOn()) return;
  NetState state;
  if (!ReadNet(&state)) return;
  NetQuestion* q = FindByRecord(state, number);
  if (!q || q->state != NetQuestionState::kLive || !SameBoard(q->origin, votingSettings.NetworkAddress)) return;
  net::ResetAtOrigin(*q);
  if (kit::Status written = WriteNetFile(state); !written)
    KitTellSysop("The reset of question " + std::to_string(number + 1) + " stays on this board: unable to write " +
                 DataFilePath(kNetFile) + ": " + written.Reason());
}

Next ResetVotes(int number, QuestionRecord* question) {
  Print(kResetMenu);
  char what = KitGetAnswer("123Q");
  if (what == 'Q') {
    Print(kResetQuit);
    return Next::kScreen;
  }
  KitPrintf(kResetEcho, what);
  Print(kResetSure);
  if (KitGetAnswer("YN") == 'N') {
    Print(kResetNo);
    return Next::kScreen;
  }
  Print(kResetYes);

  QuestionRecord fresh;
  std::unique_ptr<kit::File> file = ReadQuestionForUpdate(&fresh, number);
  if (!file) return Next::kLeave;
  QuestionRecord after = fresh;
  if (what != '2') {
    std::fill(std::begin(after.Votes), std::end(after.Votes), uint16_t(0));
    after.VoterCount = 0;
  }
  if (what == '1') {
    // Written here rather than by WriteQuestion, so that NET follows under the same hold.
    kit::Status why;
    bool written = WriteQuestionAt(*file, number, after, &why);
    if (written) ResetOnNetwork(number);
    file.reset();
    if (!written) {
      KitTellSysop("Unable to write question " + std::to_string(number + 1) + " to " +
                   DataFilePath(why.Subject().c_str()) + ": " + why.Reason());
      Tell(kQuestionNotWritten);
      return Next::kLeave;
    }
    *question = after;
    return Next::kScreen;
  }
  // Only new callers' sets and no vote counts (2): nothing for the network.
  return ChangeWithUsers(number, question, std::move(file), fresh, after, SetChange{}, [&] {
    if (what == '3') ResetOnNetwork(number);
  });
}

Next ChangeQuestionText(int number, QuestionRecord* question) {
  Print(kQuestionRequest);
  Print(kQuestionRuler);
  char text[kQuestionTextLength + 1] = {};
  KitInputString(text, kQuestionTextLength, 32, 255);
  if (text[0] == '\0') return Next::kScreen;
  return ChangeQuestion(number, question, [&](QuestionRecord* fresh) {
    StoreText(fresh->Text, sizeof fresh->Text, text, kQuestionTextLength);
  });
}

Next ChangeCreator(int number, QuestionRecord* question) {
  Print(kCreatorRequest);
  Print(kCreatorRuler);
  char name[kNameLength + 1] = {};
  KitInputString(name, kNameLength, 32, 255);
  if (name[0] == '\0') return Next::kScreen;
  return ChangeQuestion(number, question, [&](QuestionRecord* fresh) {
    StoreText(fresh->Creator, sizeof fresh->Creator, name, kNameLength);
  });
}

Next ReplaceAnswer(int number, QuestionRecord* question, const char* line) {
  int answer = ParseNumber(line);
  if (answer < 1 || answer > ShownAnswerCount(*question)) {
    Tell(kInvalidResponse);
    return Next::kScreen;
  }
  AnswerText text;
  if (!ReadAnswerText(*question, &text)) return Next::kScreen;
  return ChangeQuestion(number, question, [&](QuestionRecord* fresh) { StoreAnswer(fresh, answer - 1, text); });
}

Next Command(int number, QuestionRecord* question, bool addOffered) {
  char line[3] = {};
  KitInputString(line, 2, 32, 255);
  KitPrintf("\n\r");
  char key = char(std::toupper(uint8_t(line[0])));
  if (key == 'D') return Next::kList;
  if (key == 'A' && addOffered) return AddAnswer(number, question);
  if (key == 'E') return EraseAnswer(number, question);
  if (key == 'Q') return ChangeQuestionText(number, question);
  if (key == 'N') return ChangeCreator(number, question);
  if (key == 'R') return ResetVotes(number, question);
  for (const FlagKey& f : kFlagKeys)
    if (key == f.key) return ChangeQuestion(number, question, [&](QuestionRecord* fresh) { fresh->Flags ^= f.flag; });
  return ReplaceAnswer(number, question, line);
}

// Reads the chunk of records from first on into bytes; false on a short read.
bool ReadChunk(kit::File& users, int64_t first, size_t count, std::vector<uint8_t>* bytes) {
  return users.ReadExactly(uint64_t(first) * kUserRecordSize, bytes->data(), count * kUserRecordSize).ok();
}

bool WriteChunk(kit::File& users, int64_t first, size_t count, const std::vector<uint8_t>& bytes) {
  return users.WriteExactly(uint64_t(first) * kUserRecordSize, bytes.data(), count * kUserRecordSize).ok();
}

}  // namespace

QuestionRecord WithoutAnswer(const QuestionRecord& record, int erased) {
  QuestionRecord after = record;
  int c = record.AnswerCount;
  if (erased < 0 || erased >= c) return after;
  // Whole line arrays move, so every stored byte goes with its answer.
  for (int b = erased; b < c - 1; ++b) {
    if (OneLine(after)) {
      std::memcpy(after.AnswerLines[b], after.AnswerLines[b + 1], sizeof after.AnswerLines[0]);
    } else {
      std::memcpy(after.AnswerLines[2 * b], after.AnswerLines[2 * b + 2], sizeof after.AnswerLines[0]);
      std::memcpy(after.AnswerLines[2 * b + 1], after.AnswerLines[2 * b + 3], sizeof after.AnswerLines[0]);
    }
    after.Votes[b] = after.Votes[b + 1];
  }
  after.AnswerCount = int8_t(c - 1);
  return after;
}

PassResult RunPass(kit::File& questions, int number, const QuestionRecord& before, const QuestionRecord& after,
                   const SetChange& change) {
  std::unique_ptr<kit::File> users = OpenShared(kUserFile, kit::OpenMode::kReadWrite);
  if (!users) return PassResult::kNoUserAccess;
  std::vector<AnswerSet> old;
  bool restored = true;
  if (!RewriteAnswerSets(*users, number, change, &old, &restored)) return PassResult::kNoUserAccess;
  if (!WriteQuestionAt(questions, number, after)) {
    // The record may be torn: the copy read under this hold is what it was.
    WriteQuestionAt(questions, number, before);
    RestoreAnswerSets(*users, number, old);
    return PassResult::kQuestionNotWritten;
  }
  return PassResult::kDone;
}

AnswerSet ChangedSet(AnswerSet set, const SetChange& change) {
  if (change.erased < 0) return 0;
  int e = change.erased;
  if (e >= change.count - 1) return AnswerSet(set & ~(1u << e));
  unsigned below = (1u << e) - 1;
  unsigned moved = ((1u << (change.count - 1)) - 1) & ~below;  // bits e .. count-2 after the move
  return AnswerSet((set & kAddedAnswerMark) | (set & below) | ((set >> 1) & moved));
}

bool RewriteAnswerSets(kit::File& users, int question, const SetChange& change, std::vector<AnswerSet>* old,
                       bool* restored) {
  old->clear();
  *restored = true;
  if (question < 0 || question >= kMaxQuestions) return false;
  int64_t records = WholeRecords(users, kUserRecordSize);
  if (records < 0) return false;
  old->reserve(size_t(records));
  size_t at = kAnswersOffset + 2 * size_t(question);
  std::vector<uint8_t> bytes(kUsersPerChunk * kUserRecordSize);
  for (int64_t first = 0; first < records; first += int64_t(kUsersPerChunk)) {
    size_t count = size_t(std::min<int64_t>(records - first, int64_t(kUsersPerChunk)));
    bool ok = ReadChunk(users, first, count, &bytes);
    if (ok) {
      for (size_t i = 0; i < count; ++i) {
        uint8_t* set = bytes.data() + i * kUserRecordSize + at;
        old->push_back(GetU16(set));
        PutU16(set, ChangedSet(old->back(), change));
      }
      ok = WriteChunk(users, first, count, bytes);
    }
    if (!ok) {
      *restored = RestoreAnswerSets(users, question, *old);
      return false;
    }
  }
  return true;
}

bool RestoreAnswerSets(kit::File& users, int question, const std::vector<AnswerSet>& old) {
  if (question < 0 || question >= kMaxQuestions) return false;
  size_t at = kAnswersOffset + 2 * size_t(question);
  std::vector<uint8_t> bytes(kUsersPerChunk * kUserRecordSize);
  bool all = true;
  int64_t records = int64_t(old.size());
  // Record by record within each chunk read back: only the one set differs from
  // what the pass found, so the rest of each record goes back as it was read.
  for (int64_t first = 0; first < records; first += int64_t(kUsersPerChunk)) {
    size_t count = size_t(std::min<int64_t>(records - first, int64_t(kUsersPerChunk)));
    if (!ReadChunk(users, first, count, &bytes)) {
      all = false;
      continue;
    }
    for (size_t i = 0; i < count; ++i) PutU16(bytes.data() + i * kUserRecordSize + at, old[size_t(first) + i]);
    if (!WriteChunk(users, first, count, bytes)) all = false;
  }
  return all;
}

void EditQuestions() {
  uint16_t page = 0;
  for (;;) {
    int number = ChooseQuestion(kFilterVoted | kFilterUnvoted, kPickHeader, &page);
    if (number < 0) return;
    QuestionRecord question;
    if (!ReadQuestion(number, &question)) return;
    if (std::optional<std::string> origin = OtherOrigin(number)) {
      KitPrintf(kBelongsElsewhere, KitWithoutControlBytes(origin->c_str()).c_str());
      PressEnterPause();
      continue;
    }
    // Decided once per pick: adding up to the limit keeps offering it, and the next
    // add then finds the question full.
    bool addOffered = ShownAnswerCount(question) < AnswerLimit(question);
    Next next = Next::kScreen;
    while (next == Next::kScreen) {
      DrawScreen(question, addOffered);
      next = Command(number, &question, addOffered);
    }
    if (next == Next::kLeave) return;
  }
}
