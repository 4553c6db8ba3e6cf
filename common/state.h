// The door's global state for one call: its settings and the session's facts. Plain
// structs with their defaults in the member initialisers, so a test starts afresh
// with one assignment.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "records/records.h"

// Question filter bits (chooser, walks, counts).
constexpr uint16_t kFilterVoted = 1;
constexpr uint16_t kFilterUnvoted = 2;
constexpr uint16_t kFilterOwn = 4;
constexpr uint16_t kFilterForced = 8;

// AnswerAdding and MultipleAdds.
constexpr uint8_t kNever = 0, kOptional = 1, kForced = 2;

// The door's settings, from its configuration keywords. Yes/No fields hold 1 or 0.
struct VotingSettings {
  uint16_t ViewUnanswered = kFilterVoted;
  uint16_t ColorScheme = 0;  // 0 DEF, 1 TNW
  uint8_t AnswerAdding = kOptional;
  uint8_t MultipleAdds = kOptional;
  uint8_t NoSameAnswer = 1;
  uint8_t AllowAnonymous = 1;
  uint8_t MultipleAnswers = 1;
  uint8_t ViewOwnResults = 1;
  uint8_t AllowPage = 1;
  uint8_t AllowAdd = 1;
  int16_t AddSecurity = 0;
  int16_t MinSecurity = 0;
  uint8_t ColoredResults = 1;
  uint8_t AllowUnvote = 1;
  uint8_t AllowChange = 1;
  uint8_t AllowDelete = 1;
  int32_t DeleteAfter = 0;  // seconds; 0 switches timed deletion off
  uint16_t SysopSecurity = 32767;
  uint8_t UseHandles = 0;
  // Polls across an FTN network: on only when address, area, base and outbound are
  // all set. NetworkSecurity -1 means SysopSecurity.
  std::string NetworkAddress;   // this board, zone:net/node[.point]
  std::string NetworkArea;      // the echo tag
  std::string NetworkBase;      // the area's JAM base, without extension
  std::string NetworkOutbound;  // where the door's packets wait for the tosser
  std::string NetworkName;      // this board's name as other boards show it
  std::string NetworkKey;       // a key file shared by the network's boards, or empty
  int32_t NetworkSecurity = -1;
  bool NetworkOn() const {
    return !NetworkAddress.empty() && !NetworkArea.empty() && !NetworkBase.empty() && !NetworkOutbound.empty();
  }
};

// ForcedMode: the entry mode an -F option chose, raised by kForcedVoteOffset while
// the forced questions are answered on entry.
constexpr int16_t kForcedModeNone = 0;
constexpr int16_t kForcedModeVoteThenAsk = 1;  // -F
constexpr int16_t kForcedModeVoteOnly = 2;     // -FNQ
constexpr int16_t kForcedModeAskIfNew = 3;     // -FA
constexpr int16_t kForcedModeQuiet = 4;        // -FQ
constexpr int16_t kForcedModeCount = 5;        // -FC
constexpr int16_t kForcedVoteOffset = 100;

struct SessionState {
  int16_t SecurityOverride = -1;
  uint16_t SavedSecurity = 0;
  int16_t ForcedMode = kForcedModeNone;  // a kForcedMode value, plus kForcedVoteOffset in the forced vote
  bool MaintenanceRun = false;
  bool AutodetectTerminal = true;
  char LookupName[36] = "";
  int16_t UserRecordIndex = 0;
  // The caller's record as last read from the user file, from LoadUserRecord to
  // the exit. Other nodes change it on disk meanwhile (an editor's pass, the same
  // caller on a second node), so every save lays only the slots in UnsavedAnswers
  // over the record as the file has it, and a vote decides from the file's copy.
  UserRecord User;
  // Answer slots this visit changed in User and has not written yet.
  std::bitset<kMaxQuestions> UnsavedAnswers;
  uint16_t VotesThisSession = 0;
};

extern VotingSettings votingSettings;
extern SessionState sessionState;

// Sets the caller's set for a question in memory, for the next save to write.
inline void SetOwnAnswers(int question, AnswerSet set) {
  sessionState.User.Answers[question] = set;
  sessionState.UnsavedAnswers.set(size_t(question));
}

// The forced questions are being answered on entry.
inline bool InForcedVote() { return sessionState.ForcedMode >= kForcedVoteOffset; }

// The caller counts as the sysop: level at least SysopSecurity, or callerName
// exactly sysopName. Evaluated afresh each time.
bool IsSysop();
