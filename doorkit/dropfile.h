// Drop files: finding the file the BBS wrote for this call and reading the caller's
// facts from it into KitControl. Also the small start-up helpers the configuration
// reader shares (copying a text field, the fatal start-up message).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "doorkit/kit.h"

namespace kit {

// How a parse went. kUnusable: the text holds no caller (empty, or no name line).
enum class DropFileParse { kOk, kUnusable };

// Pure readers: text in, KitControl fields out. Fields whose lines are missing keep
// the values they had. They set lineKind and lineHandle too; the DOOR32.SYS reader
// asks the operating system whether its handle is an open socket.
DropFileParse ParseDoorSys(std::string_view text, KitControl& control);
DropFileParse ParseDoor32Sys(std::string_view text, KitControl& control);

// One published format: its file name (matched without regard to case) and reader.
struct DropFileFormat {
  const char* fileName;
  DropFileParse (*parse)(std::string_view text, KitControl& control);
};

// Where a drop file was found.
struct DropFileLocation {
  std::string path;
  const DropFileFormat* format = nullptr;
};

// Looks in control.dropFileDir (a directory, or the drop file's own name), then the
// current directory, then the directories named by $RA, $QUICK, $PCB and $BBS. The
// first directory holding any known drop file wins; inside one directory DOOR32.SYS
// is preferred over DOOR.SYS, because a telnet BBS that writes both means its socket
// to go to doors that read DOOR32.SYS. Names match as Platform::FindFileIgnoringCase
// matches them; everything goes through the platform in force.
bool FindDropFile(const KitControl& control, DropFileLocation* found);

enum class DropFileLoad { kNotFound, kLoaded, kUnusable };

// FindDropFile, then the format's reader. *path receives the file found.
DropFileLoad LoadDropFile(KitControl& control, std::string* path);

// Copies at most capacity - 1 bytes of text, stopping at a NUL, and ends with NUL.
void CopyText(char* destination, size_t capacity, std::string_view text);

// Prints programName, ": ", the message and a line feed on standard output and ends
// the process with exit code 0 through the platform.
[[noreturn]] void StartupFatal(const char* message);

}  // namespace kit
