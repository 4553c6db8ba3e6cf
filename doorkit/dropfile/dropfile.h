// Drop files: finding the file the BBS wrote for this call, reading the caller's
// facts from it into KitControl, and writing the facts that the session changed
// back into it at exit. Also the small start-up helpers the configuration reader
// shares (copying a text field, the fatal start-up message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/kit.h"

namespace kit {

// How a parse went. kUnusable: the file holds no caller (empty, no name, or a binary
// file of no known size); Why() says which, for the sysop ("no caller's name on
// line 10"). Compares with kOk and kUnusable alone.
class DropFileParse {
 public:
  enum Kind { kOk, kUnusable };
  DropFileParse(Kind kind = kOk) : kind_(kind) {}  // NOLINT: parsers return kOk as it is
  static DropFileParse Unusable(std::string why) {
    DropFileParse parse(kUnusable);
    parse.why_ = std::move(why);
    return parse;
  }
  Kind kind() const { return kind_; }
  const std::string& Why() const { return why_; }
  bool operator==(Kind kind) const { return kind_ == kind; }

 private:
  Kind kind_;
  std::string why_;
};

// Pure readers: the file's bytes in, KitControl fields out. Fields whose lines are
// missing, blank or not numbers keep the values they had; numbers are clamped into
// their fields and text fields lose the bytes a terminal acts on. They set lineKind
// and lineHandle too; the DOOR32.SYS reader asks the operating system whether its
// handle is an open socket and whether standard input is a terminal (comm type 0
// is local only then, and not with stdioLine). No reader ever takes a password line.
DropFileParse ParseDoorSys(std::string_view text, KitControl& control);
DropFileParse ParseDoor32Sys(std::string_view text, KitControl& control);
DropFileParse ParseDorInfo(std::string_view text, KitControl& control);
DropFileParse ParseChainTxt(std::string_view text, KitControl& control);
DropFileParse ParseSfDoorsDat(std::string_view text, KitControl& control);
DropFileParse ParseCallInfoBbs(std::string_view text, KitControl& control);
// EXITINFO.BBS in the layout its size names: 2363 bytes RemoteAccess 2, 1868 bytes
// RemoteAccess 1, 453 to 999 bytes QuickBBS (fields past the end are absent). Other
// sizes are unusable. It names no node and no port: baud 0 means local, any other
// rate a remote caller on the standard streams.
DropFileParse ParseExitInfoBbs(std::string_view bytes, KitControl& control);
// What an EXITINFO.BBS takes from the DORINFOn.DEF beside it: the line (local or
// remote, rate, port), the minutes left, the system's and the sysop's names. The
// DORINFO's caller is not needed.
void ApplyDorInfoBesideExitInfo(std::string_view text, KitControl& control);

// The facts a write-back may change.
struct DropFileFacts {
  int32_t minutesLeft = 0;
  uint16_t securityLevel = 0;
  bool operator==(const DropFileFacts&) const = default;
};

// Pure writers: the file's bytes with each fact of `now` that differs from `read`
// (the fact as the kit took it from this file) written into its field. Nothing else
// changes: the same size, the same lines and line ends, unknown lines and bytes kept;
// with now == read the bytes come back unchanged. A field the file does not have is
// not added.
// DOOR.SYS: security on line 15, the time on lines 19 (minutes) and 18 (seconds).
std::string DoorSysWrittenBack(std::string_view bytes, const DropFileFacts& read, const DropFileFacts& now);
// EXITINFO.BBS: security and TimeLimit at the offsets of the file's layout.
std::string ExitInfoWrittenBack(std::string_view bytes, const DropFileFacts& read, const DropFileFacts& now);

// One published format: the file name (matched without regard to case), reader, and
// writer when BBSes read the file back after the door (nullptr: never written).
struct DropFileFormat {
  const char* fileName;  // for DORINFOn.DEF the node's own name is asked for, see DorInfoNames
  DropFileParse (*parse)(std::string_view bytes, KitControl& control);
  std::string (*writtenBack)(std::string_view bytes, const DropFileFacts& read, const DropFileFacts& now);
  bool nodeNamed = false;
};

// The names a DORINFO drop file for the node may have, in the order they are tried:
// DORINFOn.DEF with n = 1..9 for nodes 1 to 9, 0 for node 10 and A to Z for nodes 11
// to 36; then DORINFO1.DEF and DORINFO.DEF, which single-line BBSes write.
std::vector<std::string> DorInfoNames(uint16_t node);

// Where a drop file was found.
struct DropFileLocation {
  std::string path;
  const DropFileFormat* format = nullptr;
};

// Looks in control.dropFileDir (a directory, or the drop file's own name), then the
// current directory, then the directories named by $RA, $QUICK, $PCB and $BBS. The
// first directory holding any known drop file wins; inside one directory the formats
// are tried richest first: DOOR32.SYS (its socket), EXITINFO.BBS (read back by the
// BBS, AVATAR, the alias), DOOR.SYS, CHAIN.TXT, CALLINFO.BBS, DORINFOn.DEF,
// SFDOORS.DAT. DORINFO is looked for under control.nodeNumber's names (0 counts as
// node 1); a given file name of any DORINFO*.DEF is read as one. Names match as
// Platform::FindFileIgnoringCase matches them; everything goes through the platform.
bool FindDropFile(const KitControl& control, DropFileLocation* found);

enum class DropFileLoad { kNotFound, kLoaded, kUnusable };

// FindDropFile, then the format's reader (for EXITINFO.BBS also the DORINFO beside
// it). *path receives the file found. A file loaded is kept, bytes and all, for
// WriteBackDropFile. For kUnusable, *why, when given, says why, the path as its
// subject: the file did not read ("Permission denied", "not a regular file") or
// what in it is unusable.
DropFileLoad LoadDropFile(KitControl& control, std::string* path, Status* why = nullptr);

// At exit: writes the caller's minutes left (control.timeLeft plus the minutes
// MaximumDoorTime cut, control.timeCutOff) and control.securityLevel into the drop
// file loaded, when its format is read back and a fact changed. The new file is
// written and synced beside the old one and renamed over it, so the BBS finds the
// old file or the new one, never a part. A file that is gone, read-only (no write
// permission bit) or not writable for this process is left alone, as is one whose
// replacement cannot be written; *failure, when given, then says why (and is
// success when there was nothing to write). True when the file was replaced.
bool WriteBackDropFile(const KitControl& control, Status* failure = nullptr);
// Forgets the file loaded (tests: a fresh process).
void ForgetLoadedDropFile();

// Copies at most capacity - 1 bytes of text, stopping at a NUL, and ends with NUL.
void CopyText(char* destination, size_t capacity, std::string_view text);

// Prints programName, ": ", the message and a line feed on standard output and ends
// the process with exit code 0 through the platform. `why`, when given, goes to the
// sysop after it (KitTellSysop): the message's sentence with its cause, which reads
// alone where the sysop finds it ("Unable to use the drop file DOOR.SYS: Permission
// denied").
[[noreturn]] void StartupFatal(const char* message, const std::string& why = "");

}  // namespace kit
