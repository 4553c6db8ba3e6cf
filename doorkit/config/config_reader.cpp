/*
 * Turns configuration text into settings for the kit. The text is cut into reads, each read is
 * split into a keyword and a value, the keyword is looked up, and Reader::Apply stores the value
 * under that keyword's rule. Part of the values go straight into the control structure; those that
 * must outrank the drop file wait in heldValues. KitConfigReader therefore has to run first and
 * KitConfigApplyHeld later, once the drop file has been read. The two share heldValues and
 * startDirectory, which each new reader run empties.
 */
#include "doorkit/config/config_reader.h"

#include <strings.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "doorkit/config/config_keywords.h"
#include "doorkit/config/config_values.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"

namespace {

using kit::CopyText;

// A configuration file is a page or two of text; the cap only stops a runaway.
constexpr size_t kMaxConfigBytes = 1024 * 1024;

// The order numbers the keywords; Apply dispatches on it. The first
// kKitKeywordCount are the DOS doors' table (kitControl.keywords), the rest the
// kit's own.
// clang-format off
enum Keyword : int {
  kKeyNode, kKeyBbsDir, kKeyDoorDir, kKeyLogFileName, kKeyDisableLogging,
  // The seven days run from Sunday without a gap, because Apply subtracts the Sunday key and
  // compares the result with the weekday: Wednesday gives 3.
  kKeySundayPagingHours, kKeyMondayPagingHours, kKeyTuesdayPagingHours, kKeyWednesdayPagingHours,
  kKeyThursdayPagingHours, kKeyFridayPagingHours, kKeySaturdayPagingHours,
  kKeyMaximumDoorTime, kKeySysopName, kKeySystemName, kKeySwappingDisable, kKeySwappingDir, kKeySwappingNoEms,
  kKeyLockedBps, kKeySerialPort, kKeyCustomFileName, kKeyCustomFileLine, kKeyInactivityTimeout, kKeyPageDuration,
  kKeyChatUserColour, kKeyChatSysopColour,
  // These five are consecutive and in the order of KitControl::fileListColours, since Apply uses
  // the distance from the first as the index. The six pop-up menu colours below follow the same
  // rule for popupMenuColours.
  kKeyFileListTitleColour, kKeyFileListNameColour, kKeyFileListSizeColour, kKeyFileListDescriptionColour,
  kKeyFileListOfflineColour,
  kKeyPersonality, kKeyNoFossil, kKeyPortAddress, kKeyPortIrq, kKeyReceiveBuffer, kKeyTransmitBuffer,
  kKeyPagePromptColour, kKeyLocalMode,
  kKeyPopupMenuTitleColour, kKeyPopupMenuBorderColour, kKeyPopupMenuTextColour, kKeyPopupMenuKeyColour,
  kKeyPopupMenuHighlightColour, kKeyPopupMenuHighKeyColour,
  kKeyNoFifo, kKeyFifoTriggerSize, kKeyDisableDtr, kKeyNoDtrDisable,
  // Outside the table of DOS keywords: a serial port on Linux has a path, a
  // socket may or may not carry telnet, a host's next screen comes at once, and a
  // caller's terminal may take UTF-8.
  kKeySerialDevice, kKeySocketTelnet, kKeyExitDelay, kKeyCallerUtf8,
  // Sizes kRules and ends the search for keywords, so it has to stay last.
  kKeywordEnd
};
// clang-format on
static_assert(kKeySerialDevice == kKitKeywordCount);

// The position of the word is the value stored for SocketTelnet: No is 0 and Yes is 1.
constexpr const char* kNoYes[] = {"No", "Yes"};
// These words serve the rule only; Apply decides CallerUTF8 by its first letter and not by a
// position in this list.
constexpr const char* kAutoNoYes[] = {"Auto", "No", "Yes"};
constexpr const char* kPersonalityNames[] = {"Standard", "RemoteAccess", "Wildcat", "PCBoard"};
// Runs parallel to kPersonalityNames: the index of the name found there picks the value here, so
// both lists must change together.
constexpr KitPersonality kPersonalities[] = {KitPersonality::kStandard, KitPersonality::kRemoteAccess,
                                             KitPersonality::kWildcat, KitPersonality::kPcBoard};
// Runs parallel to kFifoControl: size 8 is found at index 2, which selects 0x81.
constexpr const char* kFifoTriggers[] = {"1", "4", "8", "14"};
constexpr uint8_t kFifoControl[] = {0x01, 0x41, 0x81, 0xC1};  // the UART's FIFO control register

// The most a text field keeps.
constexpr uint32_t Kept(size_t capacity) { return uint32_t(capacity - 1); }

using enum KitValueKind;
// clang-format off
constexpr KitKeywordRule kRules[kKeywordEnd] = {
    {"Node", kNumber, 0, 0xFFFF},
    {"BBSDir", kText, 0, Kept(sizeof KitControl::dropFileDir)},
    {"DoorDir", kText, 0, Kept(sizeof KitConfigHeld::doorDir)},
    {"LogFileName", kText, 0, Kept(sizeof KitControl::logFileName)},
    {"DisableLogging", kPresence},
    {"SundayPagingHours", kTwoTimes}, {"MondayPagingHours", kTwoTimes}, {"TuesdayPagingHours", kTwoTimes},
    {"WednesdayPagingHours", kTwoTimes}, {"ThursdayPagingHours", kTwoTimes}, {"FridayPagingHours", kTwoTimes},
    {"SaturdayPagingHours", kTwoTimes},
    {"MaximumDoorTime", kNumber, 0, 1440},  // 0: no cap
    {"SysopName", kText, 0, Kept(sizeof KitConfigHeld::sysopName)},
    {"SystemName", kText, 0, Kept(sizeof KitConfigHeld::systemName)},
    {"SwappingDisable", kPresence},
    {"SwappingDir", kText, 0, Kept(sizeof KitControl::swappingDir)},
    {"SwappingNoEMS", kPresence},
    {"LockedBPS", kNumber, 0, 0xFFFFFFFF},
    {"SerialPort", kNumber, 0, 0x7FFF},
    {"CustomFileName", kText},
    {"CustomFileLine", kLineType},
    {"InactivityTimeout", kNumber, 0, 0x7FFF},  // 0: the default
    {"PageDuration", kNumber, 0, 0xFF},
    {"ChatUserColour", kColour}, {"ChatSysopColour", kColour},
    {"FileListTitleColour", kColour}, {"FileListNameColour", kColour}, {"FileListSizeColour", kColour},
    {"FileListDescriptionColour", kColour}, {"FileListOfflineColour", kColour},
    {"Personality", kWord, 0, 0, kPersonalityNames},
    {"NoFossil", kPresence},
    {"PortAddress", kHex, 0, 0xFFFF},
    {"PortIRQ", kNumber, 1, 14},
    {"ReceiveBuffer", kNumber, 0, 0xFFFF},  // 0: the default
    {"TransmitBuffer", kNumber, 0, 0xFFFF},
    {"PagePromptColour", kColour},
    {"LocalMode", kPresence},
    {"PopupMenuTitleColour", kColour}, {"PopupMenuBorderColour", kColour}, {"PopupMenuTextColour", kColour},
    {"PopupMenuKeyColour", kColour}, {"PopupMenuHighlightColour", kColour}, {"PopupMenuHighKeyColour", kColour},
    {"NoFIFO", kPresence},
    {"FIFOTriggerSize", kWord, 0, 0, kFifoTriggers},
    {"DisableDTR", kText, 0, Kept(sizeof KitControl::disableDtr)},
    {"NoDTRDisable", kPresence},
    {"SerialDevice", kText, 0, Kept(sizeof KitControl::serialDevice)},
    {"SocketTelnet", kWord, 0, 0, kNoYes},
    {"ExitDelay", kNumber, 0, 30},  // seconds; a longer wait would look to the caller like a hang
    {"CallerUTF8", kWord, 0, 0, kAutoNoYes},
};
// clang-format on

constexpr const char* kLineTypeNames[kKitLineTypeCount] = {
    "Ignore",       "ComPort",        "FossilPort",    "ModemBPS",       "LocalMode",   "UserName", "UserFirstName",
    "UserLastName", "Alias",          "HoursLeft",     "MinutesLeft",    "SecondsLeft", "ANSI",     "AVATAR",
    "RIP",          "PagePausing",    "ScreenLength",  "ScreenClearing", "Security",    "City",     "Node",
    "SysopName",    "SysopFirstName", "SysopLastName", "SystemName",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Changes ASCII letters only, whatever the locale, so bytes of other character sets pass through
// as they are.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

void UpperCase(char* text, size_t capacity) {
  for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) text[i] = UpperAscii(text[i]);
}

// Gets a table of names ready for Line, which compares upper-cased keywords exactly; an entry left
// in mixed case would not be found. Running it again on the same table changes nothing more.
void PrepareTable(char (*table)[33], const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    // Only an empty entry is filled, so a name the door has put there replaces the kit's. With
    // "Knoten" in the first entry, a "Node" line no longer sets the node.
    if (table[i][0] == '\0') CopyText(table[i], sizeof table[i], names[i]);
    // An entry the door filled to its last byte still gets a terminator, which leaves 32
    // characters, as many as count in a keyword.
    table[i][sizeof table[i] - 1] = '\0';
    UpperCase(table[i], sizeof table[i]);
  }
}

// Index of value among a rule's words, in any case; -1 when none.
int WordIndex(const KitKeywordRule& rule, const char* value) {
  for (size_t i = 0; i < rule.words.size(); ++i)
    if (strcasecmp(value, rule.words[i]) == 0) return int(i);
  return -1;
}

// A colour that comes out 0 gets the default, as the kit fills every colour still
// 0 when it starts.
void SetColour(uint8_t& field, uint8_t fallback, const char* value) {
  uint8_t attribute = KitParseColour(value);
  field = attribute != 0 ? attribute : fallback;
}

// Refers to the caller's structures, so a setting takes effect as soon as its line is read, and a
// later Node line replaces an earlier one. The structures must outlive the reader.
struct Reader {
  KitControl& c;
  KitConfigHeld& held;
  int weekday;

  // Stores one value. The keyword must be an index into kRules, which Line ensures by calling only
  // after a match, and the value must be terminated by a NUL.
  void Apply(int keyword, const char* value) {
    // A control structure nobody has touched, as the source of the built-in colours and buffer
    // sizes that a zero value falls back to.
    static const KitControl kDefaults{};
    const KitKeywordRule& rule = kRules[keyword];
    // clang-format off
    switch (keyword) {
      // The maximum is applied before the cast: 99999 becomes 65535, where the cast alone would
      // wrap it to 34463.
      case kKeyNode: c.nodeNumber = uint16_t(kit::ConfigInteger(value, rule.most)); break;
      case kKeyBbsDir: CopyText(c.dropFileDir, sizeof c.dropFileDir, value); break;
      case kKeyDoorDir:
        // The flag is set for an empty value too, so that KitConfigApplyHeld can tell "DoorDir"
        // without a path from no DoorDir line.
        held.doorDirGiven = true;
        CopyText(held.doorDir, sizeof held.doorDir, value);
        break;
      case kKeyLogFileName: CopyText(c.logFileName, sizeof c.logFileName, value); break;
      // For a presence keyword the line itself is the setting and the value is not looked at:
      // "DisableLogging No" disables logging as well.
      case kKeyDisableLogging: c.loggingDisabled = true; break;
      case kKeySundayPagingHours: case kKeyMondayPagingHours: case kKeyTuesdayPagingHours:
      case kKeyWednesdayPagingHours: case kKeyThursdayPagingHours: case kKeyFridayPagingHours:
      case kKeySaturdayPagingHours:
        // The other six days are passed over without being parsed, so pagingGiven stays false when
        // only they are in the file.
        if (keyword - kKeySundayPagingHours == weekday) {
          kit::ConfigTime start, end;
          // The second time is read from where the first one stopped. In "9:30 17:00" that is the
          // blank; in "09:00-17:00" it is the dash, which the second parse cannot pass, so the end
          // becomes 0.
          const char* rest = kit::ConfigParseTime(value, &start);
          while (IsBlank(*rest)) ++rest;
          kit::ConfigParseTime(rest, &end);
          held.pagingGiven = true;
          held.pagingStart = kit::ConfigMinutes(start);
          held.pagingEnd = kit::ConfigMinutes(end);
        }
        break;
      // Read without the rule's maximum, so that a number out of range can be told from the limit
      // itself: 1440 is kept, while 1441 means no cap instead of the largest one.
      case kKeyMaximumDoorTime: {
        uint32_t minutes = kit::ConfigInteger(value);
        c.maximumDoorTime = int16_t(minutes <= rule.most ? minutes : 0);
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
      case kKeyLockedBps: c.lockedBps = kit::ConfigInteger(value, rule.most); break;
      case kKeySerialPort:
        held.serialPortGiven = true;
        held.serialPort = int16_t(kit::ConfigInteger(value, rule.most));
        break;
      // What CustomFileName opens stays in held.custom for the CustomFileLine lines after it, so
      // the order of these lines in the file matters.
      case kKeyCustomFileName: kit::CustomDropFileOpen(value, c, &held.custom); break;
      case kKeyCustomFileLine: kit::CustomDropFileLine(value, c, &held.custom); break;
      case kKeyInactivityTimeout: {
        // A value that would be negative as a signed 16-bit number counts as 0.
        uint32_t seconds = kit::ConfigInteger(value);
        // 40000 is above 0x7FFF and becomes 0, which KitConfigApplyHeld takes as not given.
        held.inactivityTimeout = uint16_t(seconds > rule.most ? 0 : seconds);
        break;
      }
      case kKeyPageDuration:
        held.pageDurationGiven = true;
        // Capped before the cast, so 300 is stored as 255 and not as 44.
        held.pageDuration = uint8_t(kit::ConfigInteger(value, rule.most));
        break;
      case kKeyChatUserColour: SetColour(c.chatUserColour, kDefaults.chatUserColour, value); break;
      case kKeyChatSysopColour: SetColour(c.chatSysopColour, kDefaults.chatSysopColour, value); break;
      case kKeyFileListTitleColour: case kKeyFileListNameColour: case kKeyFileListSizeColour:
      case kKeyFileListDescriptionColour: case kKeyFileListOfflineColour: {
        // FileListSizeColour is two after the title colour and so sets entry 2.
        int i = keyword - kKeyFileListTitleColour;
        SetColour(c.fileListColours[i], kDefaults.fileListColours[i], value);
        break;
      }
      case kKeyPersonality: {
        char name[kKitConfigKeywordLength + 1];
        // The value can be as long as a whole read; the name is cut to 32 characters before it is
        // compared. An unknown name leaves the personality as it was.
        CopyText(name, sizeof name, value);
        if (int i = WordIndex(rule, name); i >= 0) c.personality = kPersonalities[i];
        break;
      }
      case kKeyNoFossil: c.noFossil = true; break;
      // The digits are hexadecimal without a prefix: "2f8" gives 0x2F8, but "0x3F8" ends at the x
      // and gives 0.
      case kKeyPortAddress: c.portAddress = kit::ConfigHexadecimal(value); break;
      case kKeyPortIrq: {
        uint32_t irq = kit::ConfigInteger(value);
        // A number out of range is ignored, not brought to the nearest limit: 15 leaves the IRQ
        // set before.
        if (irq >= rule.least && irq <= rule.most) c.portIrq = uint8_t(irq);
        break;
      }
      case kKeyReceiveBuffer: {
        uint32_t size = kit::ConfigInteger(value, rule.most);
        // A value without digits reads as 0 and so gets the default size too.
        c.receiveBuffer = uint16_t(size != 0 ? size : kDefaults.receiveBuffer);
        break;
      }
      case kKeyTransmitBuffer: {
        uint32_t size = kit::ConfigInteger(value, rule.most);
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
      case kKeyFifoTriggerSize: {
        // Any other size is the UART's 4.
        const std::string size = std::to_string(kit::ConfigInteger(value));
        // The value has been read as a number and written out again, so text around the digits
        // does not disturb the comparison: "8 bytes" still matches "8". A size of 3 gives -1 and
        // takes entry 1.
        int i = WordIndex(rule, size.c_str());
        c.fifoTrigger = kFifoControl[i >= 0 ? i : 1];
        break;
      }
      case kKeyDisableDtr: CopyText(c.disableDtr, sizeof c.disableDtr, value); break;
      // Adds its bit and keeps the other flags.
      case kKeyNoDtrDisable: c.disableFlags |= kNoDtrDisable; break;
      case kKeySerialDevice:
        CopyText(c.serialDevice, sizeof c.serialDevice, value);
        // Follows the text, so a later SerialDevice line without a value takes the request back.
        c.serialAsked = c.serialDevice[0] != '\0';
        break;
      case kKeySocketTelnet:
        // Any other word leaves the held value alone; if it is still -1, KitConfigApplyHeld has
        // nothing to decide with.
        if (int i = WordIndex(rule, value); i >= 0) held.socketTelnet = int8_t(i);
        break;
      case kKeyExitDelay: c.exitDelay = uint8_t(kit::ConfigInteger(value, rule.most)); break;
      case kKeyCallerUtf8:
        // By the first letter, as DOS doors read their switches: T and 1 say yes
        // too, and any other value no.
        switch (UpperAscii(value[0])) {
          case 'A': c.callerUtf8Choice = KitCallerUtf8::kAuto; break;
          case 'Y': case 'T': case '1': c.callerUtf8Choice = KitCallerUtf8::kYes; break;
          // An empty value ends up here as well, because its first character is the terminator.
          default: c.callerUtf8Choice = KitCallerUtf8::kNo; break;
        }
        break;
      default: break;
    }
    // clang-format on
  }

  // Handles one read: splits it, looks the keyword up, applies it and then tells the door's
  // handler. Blank and comment lines stop at the split and reach neither.
  void Line(std::string_view read) {
    std::string_view written, rest;
    if (!KitConfigSplit(read, &written, &rest)) return;
    char keyword[kKitConfigKeywordLength + 1];
    size_t k = 0;
    // Letters past the 32nd are dropped, not refused, so a longer word matches by its first 32
    // characters.
    for (; k < written.size() && k < kKitConfigKeywordLength; ++k) keyword[k] = UpperAscii(written[k]);
    keyword[k] = '\0';
    char value[kKitConfigRead + 1];
    // The buffer holds a complete read and its terminator, so no value is cut here; shortening is
    // left to the field it goes to.
    CopyText(value, sizeof value, rest);

    int found = -1;
    // The door's table comes first and the first match wins, should the door have given two
    // entries the same name.
    for (int n = 0; n < kKitKeywordCount && found < 0; ++n) {
      if (std::strncmp(keyword, c.keywords[n], sizeof c.keywords[n]) == 0) found = n;
    }
    // The keywords beyond the DOS table have no entry in kitControl.keywords, so the door cannot
    // rename them; they are compared with the rule's name in any case.
    for (int n = kKitKeywordCount; n < kKeywordEnd && found < 0; ++n) {
      if (strcasecmp(keyword, kRules[n].name) == 0) found = n;
    }
    if (found >= 0) Apply(found, value);
    // Called for known and unknown keywords alike, and after Apply, so the handler finds the kit's
    // own setting already made. Both strings are local buffers that end with this call.
    if (c.customKeywordHandler != nullptr) c.customKeywordHandler(keyword, value);
  }
};

// Carries values from KitConfigReader to KitConfigApplyHeld, with the reading of the drop file in
// between.
KitConfigHeld heldValues;
std::string startDirectory;

}  // namespace

// The span is in the order of Keyword, so an index into it is also the number Apply takes.
std::span<const KitKeywordRule> KitConfigRules() { return kRules; }

std::span<const char* const> KitConfigLineTypes() { return kLineTypeNames; }

// The views passed on point into text and are not terminated. A line of 300 characters comes as
// 256 and then the rest, both with the same line number; text without a line feed at its end still
// has its last read delivered.
void KitConfigReads(std::string_view text,
                    const std::function<void(std::string_view read, int line, bool rest)>& each) {
  size_t pos = 0;
  int line = 1;
  bool rest = false;
  while (pos < text.size()) {
    size_t n = 0;
    bool ended = false;
    while (pos + n < text.size() && n < kKitConfigRead) {
      // The line feed is counted before the loop stops, so it belongs to the read it ends and 255
      // characters with their line feed fit in one.
      if (text[pos + n++] == '\n') {
        ended = true;
        break;
      }
    }
    each(text.substr(pos, n), line, rest);
    pos += n;
    // A read that filled up before its line feed marks the next one as a rest. After exactly 256
    // characters that rest is the line feed alone.
    rest = !ended;
    if (ended) ++line;
  }
}

// Only blanks part the keyword from the value, so "Node=1" is one keyword with an empty value.
// Both results are views into read, and neither is set when the return is false.
bool KitConfigSplit(std::string_view read, std::string_view* keyword, std::string_view* value) {
  size_t end = 0;
  while (end < read.size() && read[end] != '\n' && read[end] != '\r' && read[end] != ';' && read[end] != '\0') ++end;
  std::string_view line = read.substr(0, end);
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return false;
  size_t start = i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  *keyword = line.substr(start, i - start);
  while (i < line.size() && IsBlank(line[i])) ++i;
  // Blanks inside the value stay: "  A  B  " comes out as "A  B".
  std::string_view rest = line.substr(i);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  *value = rest;
  return true;
}

// The tables have to be prepared before the first read, since Line looks keywords up in them.
// Names the door wants to change must therefore be in control before this call.
void KitConfigParse(const char* text, size_t length, int weekday, KitControl& control, KitConfigHeld& held) {
  const char* names[kKitKeywordCount];
  for (int i = 0; i < kKitKeywordCount; ++i) names[i] = kRules[i].name;
  PrepareTable(control.keywords, names, kKitKeywordCount);
  PrepareTable(control.customLineTypes, kLineTypeNames, kKitLineTypeCount);
  Reader reader{control, held, weekday};
  // The rest of a long line is treated as a setting of its own: after "SysopName " and 246 more
  // characters, the next word is taken as a keyword.
  KitConfigReads(std::string_view(text, length), [&](std::string_view read, int, bool) { reader.Line(read); });
}

// Tries the name as given first, so a bare name in the current directory is used only when that
// fails.
kit::Status KitConfigReadFile(const char* name, std::string* text) {
  kit::Status read = kit::CurrentFiles().ReadSmallFile(name, kMaxConfigBytes, text);
  if (read) return read;
  // A DOS path names a directory this system does not have: try the bare name.
  const char* base = nullptr;
  // Leaves base after the last separator of either style: "D:\P\A.CFG" gives "A.CFG". Without a
  // separator base stays null, and there is no second name to try.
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
  // Without this, values held from an earlier run could be applied together with those of the new
  // file.
  KitResetConfig();
  char name[sizeof kitControl.configFileName];
  // Works on a copy, so that falling back to door.cfg does not make kitControl look as if a name
  // had been given.
  CopyText(name, sizeof name, kitControl.configFileName);
  bool named = name[0] != '\0';
  if (!named) CopyText(name, sizeof name, "door.cfg");

  std::string text;
  kit::Status read = KitConfigReadFile(name, &text);
  if (!read) {
    // Returns with nothing held and kitControl untouched, since parsing has not begun.
    if (!named) return true;
    // Set first, because StartupFatal ends the process.
    kitControl.errorCode = 4;
    kit::StartupFatal("Unable to access configuration file.", "Unable to access configuration file " + read.ToString());
  }
  // tm_wday counts from 0 for Sunday, the same as the order of the paging-hours keywords.
  int weekday = kit::CurrentClock().LocalTime(kit::CurrentClock().NowSeconds()).tm_wday;
  KitConfigParse(text.data(), text.size(), weekday, kitControl, heldValues);
  if (heldValues.custom.open) {
    // The path is copied because the message needs it after CustomDropFileFinish has worked on the
    // state that holds it.
    std::string path = heldValues.custom.path;
    // Finishing comes first in the condition, so it happens in local mode too; there a failure is
    // accepted. LocalMode may stand anywhere in the file, as all of it has been read by now.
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
  // Zero stands for not given here, so this value needs no flag of its own.
  if (held.inactivityTimeout != 0) c.inactivityTimeout = held.inactivityTimeout;
  if (held.sysopNameGiven) CopyText(c.sysopName, sizeof c.sysopName, held.sysopName);
  if (held.systemNameGiven) CopyText(c.systemName, sizeof c.systemName, held.systemName);
  if (held.pageDurationGiven) c.pageDuration = held.pageDuration;
  if (held.serialPortGiven) {
    c.serialPort = held.serialPort;
    c.serialAsked = true;
  }
  // Negative means still undecided. A held -1 leaves it that way.
  if (c.socketTelnet < 0) c.socketTelnet = held.socketTelnet;
  if (held.doorDirGiven) CopyText(c.doorDir, sizeof c.doorDir, held.doorDir);
  // An empty DoorDir is copied above but does not move the process.
  if (held.doorDirGiven && held.doorDir[0] != '\0') {
    std::string directory = held.doorDir;
    size_t n = directory.size();
    // A root keeps its separator, as "C:" alone would mean something else than "C:\", and "/"
    // would become empty. "/doors/poll/" is shortened to "/doors/poll".
    bool driveRoot = n == 3 && directory[1] == ':';
    if (n > 1 && !driveRoot && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
    // Asked before the change, since the way back is lost afterwards; if it cannot be told, the
    // directory is not changed at all.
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

// Points into startDirectory, so the result holds only until that string is changed or cleared.
const char* KitConfigStartDirectory() { return startDirectory.c_str(); }
