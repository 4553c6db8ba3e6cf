// The commands of ballotra-net over a board's files: what import, export and
// status do once main has read BALLOTRA.CFG and entered the door's directory.
// Each returns the program's exit status: 0 done, 1 a file could not be used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/platform/files.h"
#include "doorkit/platform/process.h"
#include "network/sync.h"

namespace netprog {

// What the Network* keywords say, checked.
struct NetSetup {
  net::BoardSettings board;  // NetworkAddress, NetworkName (else SystemName)
  std::string area;          // NetworkArea
  std::string base;          // NetworkBase
  std::string outbound;      // NetworkOutbound
  std::string key;           // NetworkKey's content, empty without one
};

// The question file held for a whole pass, its records decoded into files, and
// BALLOTRA.NET read under that hold. `extra` keeps the bytes of whole records past
// the 400th, which nothing of the door reads and every rewrite carries over.
struct HeldBoard {
  std::unique_ptr<kit::File> questions;
  net::BoardFiles files;
  // The whole records and BALLOTRA.NET's text (FormatNetState's) as read or last
  // written, for telling what changed (the text by HoldForChange only).
  std::vector<uint8_t> original;
  std::string originalNet;
  std::vector<uint8_t> extra;
};

// Import and export over a board that is not held yet (an empty HeldBoard), or
// that an earlier command of the same run holds: a run's export takes up the
// hold and the files as its import left them, so nothing is read twice. A command
// that fails leaves the board in memory ahead of the files: hold it afresh.
int Import(const NetSetup& setup, HeldBoard& board);
int Export(const NetSetup& setup, HeldBoard& board);
int Status(const NetSetup& setup);

// ---- shared by the commands (board_files.cpp) ----

// The POSIX process, past the kit's facets, for the program's own texts.
kit::Process& Own();
// The program's own lines: results on standard output, failures and skipped
// messages on standard error ("ballotra-net: ..."), past the kit's capture.
void Say(const std::string& line);
void Complain(const std::string& line);

// Holds BALLOTRA.QST (made when missing and create is set: a board's first
// network question may arrive before its first own) and reads both files. False
// after a line on standard error naming the file and why, ending with `otherwise`.
bool HoldBoard(bool create, const std::string& otherwise, HeldBoard* board);
// For import and export: the board as it is when it is held already, else held
// after the repair of an interrupted pass, the question file made when missing.
bool HoldForChange(const std::string& otherwise, HeldBoard* board);

// BALLOTRA.NET's board line against NetworkAddress: set when the file has none
// yet (the pack tells this board's own questions by it); false after a line that
// ends with `otherwise` when it names another board, whose questions this board
// would otherwise send as another's, counted twice.
bool OwnBoard(const NetSetup& setup, NetState& net, const std::string& otherwise);

// The records as they are in memory, encoded, with the extra records behind.
std::vector<uint8_t> EncodeQuestions(const HeldBoard& board);

// Writes back what changed in memory while the question file was held: nothing
// when nothing did; BALLOTRA.NET alone when only it did; else the question file,
// the user file (with the slots of files.clearAnswers cleared, when there are
// any) and BALLOTRA.NET, beside the old ones and committed as a pack commits, so
// that a kill leaves all of them old or all new. The board stays held (on the new
// question file after a commit), what was written its new original. False after
// a line that ends with `otherwise` (what the failure means for the command).
bool WriteBack(HeldBoard& board, const std::string& otherwise);

// Seconds east of UTC of the local time at `now`, by the kit's clock.
int LocalOffsetSeconds(int64_t now);

}  // namespace netprog
