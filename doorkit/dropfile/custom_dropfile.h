// The custom drop file: a BBS whose drop file is in no format the kit knows still
// starts the door when the sysop describes that file in the configuration file, one
// CustomFileName line that names it and one CustomFileLine line per line of it. The
// configuration reader drives this while it reads its own file.
#pragma once

#include <cstddef>
#include <string>

#include "doorkit/kit.h"

namespace kit {

// The custom drop file from its CustomFileName line to the end of the configuration
// file: read whole when it is found, then taken one line per CustomFileLine.
struct CustomDropFile {
  bool open = false;
  std::string path;        // as found, for the message about an unusable file
  std::string bytes;       // up to the first Ctrl-Z
  size_t next = 0;         // where the next line starts
  bool localLine = false;  // a LocalMode line held a true value
  bool portLine = false;   // a ComPort or FossilPort line set the port
};

// CustomFileName: looks for name in control.dropFileDir (a directory, or the
// directory of the drop file it names), the current directory and the directories
// of $RA, $QUICK, $PCB and $BBS, in this order, matching the name as
// Platform::FindFileIgnoringCase does. A relative sub-directory in the name is
// joined to each of them, an absolute one is the only place looked in, and a DOS
// drive or directory ("C:\BBS\") is dropped. When one reads,
// *file is open and control holds the starting values of a custom session. Does
// nothing when *file is open already, when control.forceLocal is set, or when no
// directory holds a readable file of the name.
void CustomDropFileOpen(const char* name, KitControl& control, CustomDropFile* file);

// As CustomDropFileOpen once the file's bytes are at hand: opens *file on them and
// sets the starting values. For tests and the fuzzer.
void CustomDropFileStart(std::string path, std::string bytes, KitControl& control, CustomDropFile* file);

// CustomFileLine: takes the next line of the open file (at most 254 characters, the
// rest of a longer one skipped) and stores it as `type` says, a line-type name of
// control.customLineTypes in any case; a name of no type skips the line too. Does
// nothing when the file is not open or has no line left.
void CustomDropFileLine(const char* type, KitControl& control, CustomDropFile* file);

// After the configuration file: a session that was given no time gets 60 minutes,
// one that a ComPort 0 or a true LocalMode line made local runs on no line, any
// other on the standard streams; an alias that no line gave is the name. Marks
// control.customDropFile. False when the caller came out without a name, so the
// file cannot be used. Closes *file either way.
bool CustomDropFileFinish(KitControl& control, CustomDropFile* file);

}  // namespace kit
