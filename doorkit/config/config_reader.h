// The configuration-file reader: the kit's own keywords go into KitControl, and every
// setting line also goes to kitControl.customKeywordHandler. The door installs it
// with `kitControl.configReader = KitConfigReader;` before its first kit call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "doorkit/dropfile/custom_dropfile.h"
#include "doorkit/kit.h"

// KitConfigReader opens kitControl.configFileName ("door.cfg", optional, when empty) and reads it.
// A name that was given but cannot be opened, also after a retry with the part
// after the last '\', ':' or '/' in the current directory, ends the process with
// the fatal start-up message (errorCode 4, exit code 0). Values that must win over
// the drop file are kept back for KitConfigApplyHeld. Returns true. (Declared in
// kit.h, the one header of the kit that the door includes besides platform.h.)

// The values applied only after the drop file has been read.
struct KitConfigHeld {
  bool pagingGiven = false;
  int16_t pagingStart = 0;
  int16_t pagingEnd = 0;
  uint16_t inactivityTimeout = 0;  // 0: not given, keep the default
  bool sysopNameGiven = false;
  char sysopName[40] = "";
  bool systemNameGiven = false;
  char systemName[40] = "";
  bool pageDurationGiven = false;
  uint8_t pageDuration = 0;
  bool doorDirGiven = false;
  char doorDir[80] = "";
  bool serialPortGiven = false;
  int16_t serialPort = -1;
  int8_t socketTelnet = -1;  // SocketTelnet: 1 Yes, 0 No, -1 not given
  // Open from its CustomFileName line to the end of the file; KitConfigReader
  // finishes it.
  kit::CustomDropFile custom;
};

// The reader without the file: fills the empty entries of the keyword and line-type
// tables with the kit's names and upper-cases both, then reads `text` line by line
// (256 characters per read) into `control` and `held`. `weekday` is 0 for Sunday
// to 6 for Saturday and picks the paging-hours keyword that counts.
void KitConfigParse(const char* text, size_t length, int weekday, KitControl& control, KitConfigHeld& held);

// Applies what the last KitConfigReader run kept back, in this order: today's paging
// hours, the inactivity time-out, SysopName, SystemName, PageDuration, SerialPort,
// SocketTelnet (unless -RAW or -TELNET said it already), then DoorDir, which changes the working directory (a directory
// that cannot be entered ends the process with the fatal start-up message).
void KitConfigApplyHeld();

// The configuration file's text as KitConfigReader reads it: name, or, when that
// does not read, the part after its last '\\', ':' or '/' in the current
// directory. The failure names the file that was tried last unless the bare name
// is missing too, when it names the name as given.
kit::Status KitConfigReadFile(const char* name, std::string* text);

// The working directory from before DoorDir changed it, for KitExit to go back to;
// empty when DoorDir changed nothing.
const char* KitConfigStartDirectory();
