// The rule that makes every board of a network agree, over a board's files in
// memory. Each board keeps, for each network question, the highest version of the
// origin's part it has seen and, for every other board, that board's highest tally
// at the question's latest reset; it shows its own tally plus all of those. So a
// message taken twice, late or out of order, or a board's own message coming back,
// changes nothing wrong. Pure: no files, no clock; ballotra-net and the tests'
// simulated network both run it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/address.h"
#include "network/message.h"
#include "records/records.h"
#include "store/net_file.h"

namespace net {

struct BoardSettings {
  Address address;
  std::string name;  // NetworkName
};

// A board's question file (every record, deleted ones too, in file order, at most
// kMaxQuestions) and its BALLOTRA.NET, as held in memory between reading and
// writing them.
struct BoardFiles {
  std::vector<QuestionRecord> questions;
  NetState net;
  // Records whose callers' answers must be cleared in the user file (a reset, or a
  // question placed in a record whose slots may still hold answers): filled by
  // ApplyNews and PlaceWaiting, emptied by whoever writes the user file.
  std::vector<int> clearAnswers;
  // ApplyNews's look-up of net.questions by gid, checked against them on every
  // use and made anew when it is out of step (questions only ever come behind).
  std::unordered_map<std::string, size_t> byGid;
};

// The origin's part as a record holds it (votes aside), and the record a board
// shows for it, with votes and voters zero. Away from the origin (atOrigin false)
// the creator reads "Name @ OriginName" (cut to the field; an anonymous question
// keeps none) and answers cannot be added.
NetContent ContentOfRecord(const QuestionRecord& record, const std::string& originName);
void RecordFromContent(const NetContent& content, bool atOrigin, QuestionRecord* record);

// This board's own tally of a network question: the record's totals less every
// other board's latest, never below 0; its epoch is the question's.
NetTally OwnTally(const QuestionRecord& record, const NetQuestion& question);

// What this board has to tell the network, and notes it as sent (versions raised
// where something changed): at the origin a question that is new or changed
// (answers appended: a new version; any other change of the answer list: also a
// reset), deleted (the record's kDeleted flag, or taken out by a pack), or reset;
// on every board its own tally where it differs from the last one sent (at a new
// epoch only once it is not all zero: a board not heard from counts zero there).
// A reset here zeroes the record's votes and lists it in clearAnswers. A question
// of another board whose record has the kDeleted flag becomes kDropped, unsent.
// Every version and epoch it makes is above the last one sent and at least now
// (Unix seconds; 0 in a test that counts them), so that after an export killed
// before its note, news that changed meanwhile never comes under a used number.
std::vector<PollMessage> CollectNews(BoardFiles& files, const BoardSettings& settings, int64_t now);

enum class Applied {
  kChanged,  // something shown or kept changed
  kNothing,  // nothing new: a duplicate, an older version, this board's own message
  kRefused,  // not accepted: *why says why (a forged origin or board, bounds)
};

// Takes one message (parsed, its MAC checked). A question's part only from its
// origin, a tally only from the board it names (message.board; that it is the
// MSGID's address is the reader's check). Changes the records' texts, totals and
// flags as the message says; a new question goes into a new record, or waits
// (kWaiting) while the file holds kMaxQuestions records. A tally or reset of a
// question not yet heard of makes it kWaiting at version 0 (no content yet), so
// that its record starts from them once the question comes. A tally of an epoch
// this board has not seen is that epoch's reset as well (refused at the origin,
// which alone makes epochs). News of a question of this board's own address that
// it does not know is refused: only this board makes those. A question this
// board's sysop deleted (the record's kDeleted flag) becomes kDropped here as in
// CollectNews. now is recorded as when the sender was last heard (but for this
// board's own messages and those refused before their kind is looked at: a forged
// origin, bounds).
Applied ApplyNews(BoardFiles& files, const PollMessage& message, const BoardSettings& settings, int64_t now,
                  std::string* why);

// Puts waiting questions whose content has come into new records at the end of
// the file while there is room, each listed in clearAnswers.
void PlaceWaiting(BoardFiles& files);

// The door's side. A question a caller of this board has just added at record, to
// be shared: gives it the next serial's gid, and state.board this board's address
// when it has none yet (a pack tells its own questions by it). ResetAtOrigin: the sysop of the origin
// reset its votes; a new epoch, the other boards' tallies dropped.
NetQuestion& ShareQuestion(NetState& state, const BoardSettings& settings, int record, const QuestionRecord& question);
void ResetAtOrigin(NetQuestion& question);

}  // namespace net
