#include "doorkit/config/config_reader.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "doorkit/config/config_values.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"

namespace {

using kit::CopyText;

// The reader takes a line in reads of this many characters; the rest of a longer
// line comes back as a line of its own.
constexpr size_t kLineRead = 256;
constexpr size_t kKeywordLength = 32;
// A configuration file is a page or two of text; the cap only stops a runaway.
constexpr size_t kMaxConfigBytes = 1024 * 1024;
// Seconds; a longer wait at the end would look to the caller like a hang.
constexpr uint32_t kMaxExitDelay = 30;

// The order numbers the keywords; Apply dispatches on it.
// clang-format off
enum Keyword : int {
  kKeyNode, kKeyBbsDir, kKeyDoorDir, kKeyLogFileName, kKeyDisableLogging,
  kKeySundayPagingHours, kKeyMondayPagingHours, kKeyTuesdayPagingHours, kKeyWednesdayPagingHours,
  kKeyThursdayPagingHours, kKeyFridayPagingHours, kKeySaturdayPagingHours,
  kKeyMaximumDoorTime, kKeySysopName, kKeySystemName, kKeySwappingDisable, kKeySwappingDir, kKeySwappingNoEms,
  kKeyLockedBps, kKeySerialPort, kKeyCustomFileName, kKeyCustomFileLine, kKeyInactivityTimeout, kKeyPageDuration,
  kKeyChatUserColour, kKeyChatSysopColour,
  kKeyFileListTitleColour, kKeyFileListNameColour, kKeyFileListSizeColour, kKeyFileListDescriptionColour,
  kKeyFileListOfflineColour,
  kKeyPersonality, kKeyNoFossil, kKeyPortAddress, kKeyPortIrq, kKeyReceiveBuffer, kKeyTransmitBuffer,
  kKeyPagePromptColour, kKeyLocalMode,
  kKeyPopupMenuTitleColour, kKeyPopupMenuBorderColour, kKeyPopupMenuTextColour, kKeyPopupMenuKeyColour,
  kKeyPopupMenuHighlightColour, kKeyPopupMenuHighKeyColour,
  kKeyNoFifo, kKeyFifoTriggerSize, kKeyDisableDtr, kKeyNoDtrDisable,
  kKeywordEnd
};
// clang-format on
static_assert(kKeywordEnd == kKitKeywordCount);

// clang-format off
constexpr const char* kKeywordNames[kKitKeywordCount] = {
    "Node", "BBSDir", "DoorDir", "LogFileName", "DisableLogging",
    "SundayPagingHours", "MondayPagingHours", "TuesdayPagingHours", "WednesdayPagingHours",
    "ThursdayPagingHours", "FridayPagingHours", "SaturdayPagingHours",
    "MaximumDoorTime", "SysopName", "SystemName", "SwappingDisable", "SwappingDir", "SwappingNoEMS",
    "LockedBPS", "SerialPort", "CustomFileName", "CustomFileLine", "InactivityTimeout", "PageDuration",
    "ChatUserColour", "ChatSysopColour",
    "FileListTitleColour", "FileListNameColour", "FileListSizeColour", "FileListDescriptionColour",
    "FileListOfflineColour",
    "Personality", "NoFossil", "PortAddress", "PortIRQ", "ReceiveBuffer", "TransmitBuffer",
    "PagePromptColour", "LocalMode",
    "PopupMenuTitleColour", "PopupMenuBorderColour", "PopupMenuTextColour", "PopupMenuKeyColour",
    "PopupMenuHighlightColour", "PopupMenuHighKeyColour",
    "NoFIFO", "FIFOTriggerSize", "DisableDTR", "NoDTRDisable",
};
// clang-format on

constexpr const char* kLineTypeNames[kKitLineTypeCount] = {
    "Ignore",       "ComPort",        "FossilPort",    "ModemBPS",       "LocalMode",   "UserName", "UserFirstName",
    "UserLastName", "Alias",          "HoursLeft",     "MinutesLeft",    "SecondsLeft", "ANSI",     "AVATAR",
    "RIP",          "PagePausing",    "ScreenLength",  "ScreenClearing", "Security",    "City",     "Node",
    "SysopName",    "SysopFirstName", "SysopLastName", "SystemName",
};

constexpr const char* kPersonalityNames[] = {"STANDARD", "REMOTEACCESS", "WILDCAT", "PCBOARD"};
constexpr KitPersonality kPersonalities[] = {KitPersonality::kStandard, KitPersonality::kRemoteAccess,
                                             KitPersonality::kWildcat, KitPersonality::kPcBoard};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

void UpperCase(char* text, size_t capacity) {
  for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) text[i] = UpperAscii(text[i]);
}

void PrepareTable(char (*table)[33], const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (table[i][0] == '\0') CopyText(table[i], sizeof table[i], names[i]);
    table[i][sizeof table[i] - 1] = '\0';
    UpperCase(table[i], sizeof table[i]);
  }
}

// A colour that comes out 0 gets the default, as the kit fills every colour still
// 0 when it starts.
void SetColour(uint8_t& field, uint8_t fallback, const char* value) {
  uint8_t attribute = KitParseColour(value);
  field = attribute != 0 ? attribute : fallback;
}

struct Reader {
  KitControl& c;
  KitConfigHeld& held;
  int weekday;

  void Apply(int keyword, const char* value) {
    static const KitControl kDefaults{};
    // clang-format off
    switch (keyword) {
      case kKeyNode: c.nodeNumber = uint16_t(kit::ConfigInteger(value)); break;
      case kKeyBbsDir: CopyText(c.dropFileDir, sizeof c.dropFileDir, value); break;
      case kKeyDoorDir:
        held.doorDirGiven = true;
        CopyText(held.doorDir, sizeof held.doorDir, value);
        break;
      case kKeyLogFileName: CopyText(c.logFileName, sizeof c.logFileName, value); break;
      case kKeyDisableLogging: c.loggingDisabled = true; break;
      case kKeySundayPagingHours: case kKeyMondayPagingHours: case kKeyTuesdayPagingHours:
      case kKeyWednesdayPagingHours: case kKeyThursdayPagingHours: case kKeyFridayPagingHours:
      case kKeySaturdayPagingHours:
        if (keyword - kKeySundayPagingHours == weekday) {
          kit::ConfigTime start, end;
          const char* rest = kit::ConfigParseTime(value, &start);
          while (IsBlank(*rest)) ++rest;
          kit::ConfigParseTime(rest, &end);
          held.pagingGiven = true;
          held.pagingStart = kit::ConfigMinutes(start);
          held.pagingEnd = kit::ConfigMinutes(end);
        }
        break;
      case kKeyMaximumDoorTime: {
        uint32_t minutes = kit::ConfigInteger(value);
        c.maximumDoorTime = int16_t(minutes >= 1 && minutes <= 1440 ? minutes : 0);
        break;
      }
      case kKeySysopName:
        held.sysopNameGiven = true;
        CopyText(held.sysopName, sizeof held.sysopName, value);
        break;
      case kKeySystemName:
        held.systemNameGiven = true;
        CopyText(held.systemName, sizeof held.systemName, value);
        break;
      case kKeySwappingDisable: c.swappingDisable = true; break;
      case kKeySwappingDir: CopyText(c.swappingDir, sizeof c.swappingDir, value); break;
      case kKeySwappingNoEms: c.swappingNoEms = true; break;
      case kKeyLockedBps: c.lockedBps = kit::ConfigInteger(value, 0xFFFFFFFFu); break;
      case kKeySerialPort:
        held.serialPortGiven = true;
        held.serialPort = int16_t(kit::ConfigInteger(value, 0x7FFF));
        break;
      case kKeyCustomFileName: kit::CustomDropFileOpen(value, c, &held.custom); break;
      case kKeyCustomFileLine: kit::CustomDropFileLine(value, c, &held.custom); break;
      case kKeyInactivityTimeout: {
        // A value that would be negative as a signed 16-bit number counts as 0.
        uint32_t seconds = kit::ConfigInteger(value);
        held.inactivityTimeout = uint16_t(seconds > 0x7FFF ? 0 : seconds);
        break;
      }
      case kKeyPageDuration:
        held.pageDurationGiven = true;
        held.pageDuration = uint8_t(kit::ConfigInteger(value, 0xFF));
        break;
      case kKeyChatUserColour: SetColour(c.chatUserColour, kDefaults.chatUserColour, value); break;
      case kKeyChatSysopColour: SetColour(c.chatSysopColour, kDefaults.chatSysopColour, value); break;
      case kKeyFileListTitleColour: case kKeyFileListNameColour: case kKeyFileListSizeColour:
      case kKeyFileListDescriptionColour: case kKeyFileListOfflineColour: {
        int i = keyword - kKeyFileListTitleColour;
        SetColour(c.fileListColours[i], kDefaults.fileListColours[i], value);
        break;
      }
      case kKeyPersonality: {
        char name[kKeywordLength + 1];
        CopyText(name, sizeof name, value);
        UpperCase(name, sizeof name);
        for (size_t i = 0; i < std::size(kPersonalityNames); ++i) {
          if (std::strcmp(name, kPersonalityNames[i]) == 0) c.personality = kPersonalities[i];
        }
        break;
      }
      case kKeyNoFossil: c.noFossil = true; break;
      case kKeyPortAddress: c.portAddress = kit::ConfigHexadecimal(value); break;
      case kKeyPortIrq: {
        uint32_t irq = kit::ConfigInteger(value);
        if (irq >= 1 && irq <= 14) c.portIrq = uint8_t(irq);
        break;
      }
      case kKeyReceiveBuffer: {
        uint32_t size = kit::ConfigInteger(value);
        c.receiveBuffer = uint16_t(size != 0 ? size : kDefaults.receiveBuffer);
        break;
      }
      case kKeyTransmitBuffer: {
        uint32_t size = kit::ConfigInteger(value);
        c.transmitBuffer = uint16_t(size != 0 ? size : kDefaults.transmitBuffer);
        break;
      }
      case kKeyPagePromptColour: SetColour(c.pagePromptColour, kDefaults.pagePromptColour, value); break;
      case kKeyLocalMode: c.forceLocal = true; break;
      case kKeyPopupMenuTitleColour: case kKeyPopupMenuBorderColour: case kKeyPopupMenuTextColour:
      case kKeyPopupMenuKeyColour: case kKeyPopupMenuHighlightColour: case kKeyPopupMenuHighKeyColour: {
        int i = keyword - kKeyPopupMenuTitleColour;
        SetColour(c.popupMenuColours[i], kDefaults.popupMenuColours[i], value);
        break;
      }
      case kKeyNoFifo: c.noFifo = true; break;
      case kKeyFifoTriggerSize:
        switch (kit::ConfigInteger(value)) {
          case 1: c.fifoTrigger = 0x01; break;
          case 8: c.fifoTrigger = 0x81; break;
          case 14: c.fifoTrigger = 0xC1; break;
          default: c.fifoTrigger = 0x41; break;
        }
        break;
      case kKeyDisableDtr: CopyText(c.disableDtr, sizeof c.disableDtr, value); break;
      case kKeyNoDtrDisable: c.disableFlags |= kNoDtrDisable; break;
      default: break;
    }
    // clang-format on
  }

  // One read of at most kLineRead bytes, its line feed included when it had one.
  void Line(std::string_view read) {
    size_t end = 0;
    while (end < read.size() && read[end] != '\n' && read[end] != '\r' && read[end] != ';' && read[end] != '\0') {
      ++end;
    }
    std::string_view line = read.substr(0, end);
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return;

    char keyword[kKeywordLength + 1];
    size_t k = 0;
    for (; i < line.size() && !IsBlank(line[i]); ++i) {
      if (k < kKeywordLength) keyword[k++] = UpperAscii(line[i]);
    }
    keyword[k] = '\0';
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::string_view rest = line.substr(i);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    char value[kLineRead + 1];
    CopyText(value, sizeof value, rest);

    for (int n = 0; n < kKitKeywordCount; ++n) {
      if (std::strncmp(keyword, c.keywords[n], sizeof c.keywords[n]) == 0) {
        Apply(n, value);
        break;
      }
    }
    // Outside the table of DOS keywords: a serial port on Linux has a path, a
    // socket may or may not carry telnet, and a host's next screen comes at once.
    if (std::strcmp(keyword, "SERIALDEVICE") == 0) {
      CopyText(c.serialDevice, sizeof c.serialDevice, value);
      c.serialAsked = c.serialDevice[0] != '\0';
    }
    if (std::strcmp(keyword, "SOCKETTELNET") == 0) {
      if (strcasecmp(value, "Yes") == 0) held.socketTelnet = 1;
      if (strcasecmp(value, "No") == 0) held.socketTelnet = 0;
    }
    if (std::strcmp(keyword, "EXITDELAY") == 0) c.exitDelay = uint8_t(kit::ConfigInteger(value, kMaxExitDelay));
    // Yes, No or Auto: whether the caller's terminal takes UTF-8.
    if (std::strcmp(keyword, "CALLERUTF8") == 0) {
      switch (UpperAscii(value[0])) {
        case 'A':
          c.callerUtf8Choice = KitCallerUtf8::kAuto;
          break;
        case 'Y':
        case 'T':
        case '1':
          c.callerUtf8Choice = KitCallerUtf8::kYes;
          break;
        default:
          c.callerUtf8Choice = KitCallerUtf8::kNo;
          break;
      }
    }
    if (c.customKeywordHandler != nullptr) c.customKeywordHandler(keyword, value);
  }
};

KitConfigHeld heldValues;
std::string startDirectory;

}  // namespace

void KitConfigParse(const char* text, size_t length, int weekday, KitControl& control, KitConfigHeld& held) {
  PrepareTable(control.keywords, kKeywordNames, kKitKeywordCount);
  PrepareTable(control.customLineTypes, kLineTypeNames, kKitLineTypeCount);
  Reader reader{control, held, weekday};
  size_t pos = 0;
  while (pos < length) {
    size_t n = 0;
    while (pos + n < length && n < kLineRead) {
      if (text[pos + n++] == '\n') break;
    }
    reader.Line(std::string_view(text + pos, n));
    pos += n;
  }
}

kit::Status KitConfigReadFile(const char* name, std::string* text) {
  kit::Status read = kit::CurrentFiles().ReadSmallFile(name, kMaxConfigBytes, text);
  if (read) return read;
  // A DOS path names a directory this system does not have: try the bare name.
  const char* base = nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ':' || *p == '/') base = p + 1;
  }
  if (base == nullptr || *base == '\0') return read;
  kit::Status retry = kit::CurrentFiles().ReadSmallFile(base, kMaxConfigBytes, text);
  // The name as given says more than the bare one, unless the bare one exists.
  return retry || !retry.IsMissing() ? retry : read;
}

void KitResetConfig() {
  heldValues = KitConfigHeld{};
  startDirectory.clear();
}

bool KitConfigReader() {
  KitResetConfig();
  char name[sizeof kitControl.configFileName];
  CopyText(name, sizeof name, kitControl.configFileName);
  bool named = name[0] != '\0';
  if (!named) CopyText(name, sizeof name, "door.cfg");

  std::string text;
  kit::Status read = KitConfigReadFile(name, &text);
  if (!read) {
    if (!named) return true;
    kitControl.errorCode = 4;
    kit::StartupFatal("Unable to access configuration file.", "Unable to access configuration file " + read.ToString());
  }
  int weekday = kit::CurrentClock().LocalTime(kit::CurrentClock().NowSeconds()).tm_wday;
  KitConfigParse(text.data(), text.size(), weekday, kitControl, heldValues);
  if (heldValues.custom.open) {
    std::string path = heldValues.custom.path;
    if (!kit::CustomDropFileFinish(kitControl, &heldValues.custom) && !kitControl.forceLocal) {
      kit::StartupFatal(
          ("Unable to use the drop file " + path + ".").c_str(),
          "Unable to use the drop file " + path + ": no caller's name in the lines CustomFileLine describes");
    }
  }
  return true;
}

void KitConfigApplyHeld() {
  // Taken once: a second session in the same process starts from nothing held.
  const KitConfigHeld held = heldValues;
  heldValues = KitConfigHeld{};
  KitControl& c = kitControl;
  if (held.pagingGiven) {
    c.pagingStart = held.pagingStart;
    c.pagingEnd = held.pagingEnd;
  }
  if (held.inactivityTimeout != 0) c.inactivityTimeout = held.inactivityTimeout;
  if (held.sysopNameGiven) CopyText(c.sysopName, sizeof c.sysopName, held.sysopName);
  if (held.systemNameGiven) CopyText(c.systemName, sizeof c.systemName, held.systemName);
  if (held.pageDurationGiven) c.pageDuration = held.pageDuration;
  if (held.serialPortGiven) {
    c.serialPort = held.serialPort;
    c.serialAsked = true;
  }
  if (c.socketTelnet < 0) c.socketTelnet = held.socketTelnet;
  if (held.doorDirGiven) CopyText(c.doorDir, sizeof c.doorDir, held.doorDir);
  if (held.doorDirGiven && held.doorDir[0] != '\0') {
    std::string directory = held.doorDir;
    size_t n = directory.size();
    bool driveRoot = n == 3 && directory[1] == ':';
    if (n > 1 && !driveRoot && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
    std::string here = kit::CurrentProcess().CurrentDirectory();
    kit::Status moved = here.empty() ? kit::Status::Refused(".", "the current directory cannot be told")
                                     : kit::CurrentProcess().ChangeDirectory(directory.c_str());
    if (!moved) {
      // Going on in the wrong directory would make the door start fresh data files
      // there, out of the sysop's sight.
      kit::StartupFatal("Unable to change to the door directory.",
                        "Unable to change to the door directory " + moved.ToString());
    }
    if (startDirectory.empty()) startDirectory = here;
  }
}

const char* KitConfigStartDirectory() { return startDirectory.c_str(); }
