/*
 * Finds questions in the question file for the current caller, either through a paged list that
 * the caller picks from by key or by stepping to the next match at or after a given number. Both
 * ways open the file, run Scan over its records and let Passes judge them against a set of filter
 * bits and the caller's stored answers. Both let go of the file before they wait for a key, and
 * both answer with a record number, or -1 when there is none.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

// Must match the keys: 1 to 9 and A to H name 17 lines, so a longer page would have lines that no
// key picks.
constexpr int kPageLines = 17;
constexpr int kRuleLength = 79;
// Records read per call while scanning: a failing read then loses only its own
// chunk, and a whole file takes a handful of reads.
constexpr int kRecordsPerRead = 50;

struct PickEntry {
  // The extra byte stays zero, so a text that fills the whole field still ends.
  char text[kQuestionTextLength + 1];
  uint16_t number;
};

constexpr SchemeText kHeaderColour{"`bright red`", "`bright`"};
constexpr SchemeText kRuleColour{"`red`", "`white`"};
constexpr SchemeText kEntryKey{"`bright green`%c.`green`", "`bright`%c.`bright black`"};
constexpr SchemeText kPageLine{"\n\r`bright`[Page %d]  Choose a question or",
                               "\n\r`white`[`bright black`Page `bright`%d`white`]  `bright black`Choose a question or"};
constexpr SchemeText kNextOffer{" [N]ext page,", " `white`[`bright black`N`white`]`bright black`ext page`white`,"};
constexpr SchemeText kPreviousOffer{" [P]revious page,",
                                    " `white`[`bright black`P`white`]`bright black`revious page`white`,"};
constexpr SchemeText kQuitOffer{" [Q]uit:", " `white`[`bright black`Q`white`]`bright black`uit`white`:"};
// Every message below is sent between these two.
constexpr SchemeText kMessageOpen{"", "`bright black`"};
constexpr SchemeText kMessageClose{".\n\n\r", "`white`.\n\n\r"};

constexpr char kNoFile[] = "\n\rNo questions have been created so far";
constexpr char kNoQuestions[] = "\n\rThere are no questions";
constexpr char kNoneVotedOn[] = "\n\rThere are no questions that you have voted on";
constexpr char kNoneOwn[] = "\n\rYou have not created any questions";
constexpr char kAllVotedOn[] = "\n\rYou have voted on all the questions";
constexpr char kNoMore[] = "\n\r\nThere are no more questions";
constexpr char kNoMoreVotedOn[] = "\n\n\rThere are no more questions that you have voted on";

void Message(const char* text) {
  Say(kMessageOpen);
  KitPrintf("%s", text);
  Say(kMessageClose);
}

// The voted, unvoted and own bits are alternatives: one that holds is enough. A filter with none
// of them passes nothing, even with the forced bit set. forcedBit tells whether that bit counts at
// all.
bool Passes(const QuestionRecord& question, int number, uint16_t filter, bool forcedBit) {
  if (question.Flags & kDeleted) return false;
  if (forcedBit && (filter & kFilterForced) && !(question.Flags & kForcedQuestion)) return false;
  bool voted = HasVoted(sessionState.User.Answers[number]);
  return ((filter & kFilterVoted) && voted) || ((filter & kFilterUnvoted) && !voted) ||
         ((filter & kFilterOwn) && std::strcmp(question.Creator, sessionState.LookupName) == 0);
}

// Calls visit(number, record) for the records from start on, in file order, until
// visit returns false, the 400th record, or a read that fails or comes short.
template <typename Visit>
void Scan(kit::File& file, int start, Visit visit) {
  std::vector<uint8_t> chunk(size_t(kRecordsPerRead) * kQuestionRecordSize);
  for (int number = start; number < kMaxQuestions;) {
    // The last read is clipped to the limit: from 390 it asks for 10 records, not 50.
    int want = kMaxQuestions - number < kRecordsPerRead ? kMaxQuestions - number : kRecordsPerRead;
    size_t got = 0;
    if (!file.ReadAt(uint64_t(number) * kQuestionRecordSize, chunk.data(), size_t(want) * kQuestionRecordSize, &got))
      return;
    int whole = int(got / kQuestionRecordSize);
    for (int i = 0; i < whole; ++i, ++number) {
      QuestionRecord record;
      DecodeQuestion(chunk.data() + size_t(i) * kQuestionRecordSize, &record);
      if (!visit(number, record)) return;
    }
    // Also keeps the loop from spinning, since a read without one whole record would leave number
    // unchanged.
    if (whole < want) return;
  }
}

char Rule() { return kitControl.ansiOn || kitControl.avatarOn ? '\xC4' : '-'; }

char KeyOfLine(int line) { return char(line < 9 ? '1' + line : 'A' + (line - 9)); }

// The line index of a key, or -1.
int LineOfKey(char key) {
  if (key >= '1' && key <= '9') return key - '1';
  if (key >= 'A' && key <= 'H') return 9 + (key - 'A');
  return -1;
}

void ShowPage(const std::vector<PickEntry>& list, int position, const char* header) {
  SceneBreak();
  Say(kHeaderColour);
  KitPrintf("%s", header);
  Say(kRuleColour);
  KitRepeatChar(Rule(), kRuleLength);
  KitPrintf("\n\r");
  int count = int(list.size());
  for (int k = 0; k < kPageLines && position + k < count; ++k) {
    Say(kEntryKey, KeyOfLine(k));
    KitPrintf(" %s\n\r", KitWithoutControlBytes(list[size_t(position + k)].text).c_str());
  }
  Say(kPageLine, position / kPageLines + 1);
  // Another page exists only if entries remain past this one: from position 0, 17 entries offer
  // none and 18 offer one.
  if (count - kPageLines > position) Say(kNextOffer);
  if (position > 0) Say(kPreviousOffer);
  Say(kQuitOffer);
}

// The first match wins, so voted comes before own. Unvoted with own gets the own message, and
// unvoted alone falls through to the last one.
const char* EmptyListMessage(uint16_t filter) {
  if ((filter & kFilterVoted) && (filter & kFilterUnvoted)) return kNoQuestions;
  if (filter & kFilterVoted) return kNoneVotedOn;
  if (filter & kFilterOwn) return kNoneOwn;
  return kAllVotedOn;
}

}  // namespace

// page holds the index of the first entry shown, a multiple of kPageLines, not a page number. It
// is written back only when an entry is picked.
int ChooseQuestion(uint16_t filter, const char* header, uint16_t* page) {
  int position = *page;
  std::vector<PickEntry> list;
  {
    std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
    if (!file) {
      Message(kNoFile);
      PressEnterPause();
      return -1;
    }
    list.reserve(kMaxQuestions);
    Scan(*file, 0, [&](int number, const QuestionRecord& record) {
      if (Passes(record, number, filter, false)) {
        PickEntry entry{};
        std::memcpy(entry.text, record.Text, kQuestionTextLength);
        entry.number = uint16_t(number);
        list.push_back(entry);
      }
      return true;
    });
  }
  // Must come before the position is lowered: with a count of 0 that loop would never end.
  if (list.empty()) {
    Message(EmptyListMessage(filter));
    PressEnterPause();
    return -1;
  }

  int count = int(list.size());
  // The list may have shrunk since the page was last shown. A position that is no
  // multiple of a page would step below 0; it starts over at the first page.
  while (position >= count) position = position >= kPageLines ? position - kPageLines : 0;
  ShowPage(list, position, header);
  for (;;) {
    char key = KitGetKey(true);
    if (key >= 'a' && key <= 'z') key = char(key - 'a' + 'A');
    if (key == 'Q') return -1;
    if (key == 'P') {
      if (position > 0) {
        position -= kPageLines;
        ShowPage(list, position, header);
      }
    } else if (key == 'N') {
      if (count - kPageLines > position) {
        position += kPageLines;
        ShowPage(list, position, header);
      }
    } else if (int line = LineOfKey(key); line >= 0 && position + line < count) {
      *page = uint16_t(position);
      // The list index turns into a record number here; the two differ once the filter has skipped
      // a record.
      return list[size_t(position + line)].number;
    }
  }
}

// Returns the first match at or after start, so a walk calls again with the result plus one.
int NextQuestion(uint16_t filter, int start) {
  bool quiet = sessionState.ForcedMode == kForcedModeQuiet;
  bool forcedPass = InForcedVote();
  std::unique_ptr<kit::File> file = OpenShared(kQuestionFile, kit::OpenMode::kReadWrite);
  if (!file) {
    if (!quiet) {
      Message(kNoFile);
      PressEnterPause();
    }
    return -1;
  }
  int found = -1;
  // A negative start reads from the first record, as a failed seek would leave it.
  Scan(*file, start < 0 ? 0 : start, [&](int number, const QuestionRecord& record) {
    if (!Passes(record, number, filter, true)) return true;
    found = number;
    return false;
  });
  // Released before the message and the pause below, so the file is not held while the caller
  // reads.
  file.reset();
  if (found >= 0) return found;

  const char* message = nullptr;
  // Quiet mode drops this message and the one about having voted on everything, but not the
  // voted-only one. A forced pass drops only the last of the three.
  if ((filter & kFilterVoted) && (filter & kFilterUnvoted)) {
    if (!quiet) message = kNoMore;
  } else if (filter & kFilterVoted) {
    message = kNoMoreVotedOn;
  } else if (!quiet && !forcedPass) {
    message = kAllVotedOn;
  }
  if (message) Message(message);
  if (!quiet && !forcedPass) PressEnterPause();
  return -1;
}
