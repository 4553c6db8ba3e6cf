// BALLOTRA.NET: what a board of a network knows beyond its question file. For
// every network question its global id and record number, the origin's part as of
// its latest version, every other board's latest tally, and what this board has
// sent; the boards heard from; the echo area's read position. A text file, one
// item per line, with a version number on its first line. It is read and written
// only while the question file is held, and always replaced whole in one step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/platform/files.h"
#include "doorkit/platform/status.h"
#include "records/records.h"

constexpr const char* kNetFile = "BALLOTRA.NET";
constexpr const char* kNewNetFile = "BALLOTRA.NNT";  // beside the new files of a pack or an import
constexpr int kNetFileVersion = 1;

// One board's votes on one question, as that board counts them.
struct NetTally {
  uint32_t version = 0;  // rises with every change the board sends
  uint32_t epoch = 0;    // the reset it counts after
  uint16_t voters = 0;
  uint16_t votes[kOneLineAnswerLimit] = {};
  bool operator==(const NetTally&) const = default;
};

// The origin's part of a question: everything the question record holds but the
// votes and the voter count. Texts are CP437 bytes as the record stores them.
struct NetContent {
  std::string text;                     // at most kQuestionTextLength
  std::string lines[kAnswerLineCount];  // each at most kAnswerLineLength
  int answerCount = 0;                  // within the layout's limit for its flags
  uint8_t flags = 0;                    // kMultipleAnswerQuestion, kAnonymous, kOneLineAnswers,
                                        // kNeverDelete, kCanAddAnswers, kMultipleAddsPerUser
  int32_t created = 0;
  std::string creator;     // empty for an anonymous question
  std::string originName;  // the origin's NetworkName
  bool operator==(const NetContent&) const = default;
};

enum class NetQuestionState {
  kLive,     // in the question file at `record`
  kWaiting,  // not yet in the question file: it was full; placed when a pack makes room
  kDeleted,  // the origin deleted it; nothing of it is taken again
  kDropped,  // this board deleted it or its maintenance did; the origin's news is ignored
};

struct NetQuestion {
  std::string gid;     // "<origin address>#<serial>"
  std::string origin;  // the origin's address, as in the gid
  int record = -1;     // its record number in BALLOTRA.QST while kLive, else -1
  NetQuestionState state = NetQuestionState::kLive;
  uint32_t version = 0;  // of content
  uint32_t epoch = 0;    // the latest reset
  NetContent content;
  std::map<std::string, NetTally> tallies;  // other boards' latest at `epoch`, by address
  // This board's side: what it last sent.
  uint32_t sentVersion = 0;  // at the origin: the content version (or deletion) last sent
  uint32_t sentEpoch = 0;    // at the origin: the reset last sent
  bool sentDelete = false;   // at the origin: the deletion was sent
  NetTally sentTally;        // this board's own tally as last sent (version 0: never)
};

struct NetBoard {
  std::string name;       // its NetworkName, as its latest message said
  int64_t lastHeard = 0;  // Unix time of the latest message taken from it
};

struct NetState {
  std::string board;        // this board's address, as NetworkAddress said when the file was made
  uint32_t nextSerial = 1;  // the serial of this board's next network question
  std::string base;         // NetworkBase the read position belongs to
  uint32_t lastRead = 0;    // the highest message number of that base already read
  std::vector<NetQuestion> questions;
  std::map<std::string, NetBoard> boards;  // by address
};

// The file's text, and reading it back: every line bounded and checked, a line or
// version this reader does not know refused (*why says which line and why).
std::string FormatNetState(const NetState& state);
bool ParseNetState(std::string_view text, NetState* state, std::string* why);

// Reads BALLOTRA.NET in the current directory (the question file held by the
// caller). A missing file is an empty state and success; one that does not parse
// is a refusal (kit::Status::Refused) whose reason starts "line N: ".
kit::Status ReadNetFile(NetState* state);
// Replaces BALLOTRA.NET whole in one step (a new file beside it, synced, renamed
// over it, the directory synced).
kit::Status WriteNetFile(const NetState& state);
// Writes the state as BALLOTRA.NNT for a commit (pack or import), synced.
kit::Status WriteNewNetFile(const NetState& state);
// The two with the state's text made already (FormatNetState's).
kit::Status WriteNetText(std::string_view text);
kit::Status WriteNewNetText(std::string_view text);

// After a pack, newNumber[old record] is the record's new number, or -1 when it was
// taken out. A question taken out becomes kDeleted at its origin (its deletion is
// then still to be sent: sentDelete false) and kDropped elsewhere, unless the
// origin had deleted it already. Waiting questions are left to be placed. A record
// past the end of newNumber counts as taken out.
void RenumberNet(NetState& state, const std::vector<int>& newNumber);

// The live network question at a record, or nullptr.
NetQuestion* FindByRecord(NetState& state, int record);
NetQuestion* FindByGid(NetState& state, std::string_view gid);
