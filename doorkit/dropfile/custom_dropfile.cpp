#include "doorkit/dropfile/custom_dropfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/config/config_values.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/platform/platform.h"

namespace kit {
namespace {

// A drop file is a few hundred bytes; the cap keeps a runaway file out of memory.
constexpr size_t kMaxCustomFileBytes = 64 * 1024;
constexpr size_t kMaxLine = 254;
constexpr int16_t kDefaultMinutes = 60;

// In the order of the kit's line-type table (KitControl::customLineTypes).
// clang-format off
enum LineType : int {
  kIgnore, kComPort, kFossilPort, kModemBps, kLocalMode, kUserName, kUserFirstName,
  kUserLastName, kAlias, kHoursLeft, kMinutesLeft, kSecondsLeft, kAnsi, kAvatar,
  kRip, kPagePausing, kScreenLength, kScreenClearing, kSecurity, kCity, kNode,
  kSysopName, kSysopFirstName, kSysopLastName, kSystemName,
  kLineTypeEnd
};
// clang-format on
static_assert(kLineTypeEnd == kKitLineTypeCount);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// What other callers may see: no bytes a terminal acts on (the CR of a CR LF line
// end goes with them), no blanks around it.
std::string Text(const std::string& line) { return std::string(Trim(KitWithoutControlBytes(line))); }

std::string NameCased(std::string line) {
  // A tab parts words as a blank does; kept as a tab, it would go with the control bytes.
  std::replace(line.begin(), line.end(), '\t', ' ');
  std::string name = Text(line);
  bool startsWord = true;
  for (char& ch : name) {
    ch = startsWord ? UpperAscii(ch) : LowerAscii(ch);
    startsWord = ch == ' ' || ch == ',' || ch == '-' || ch == '.';
  }
  return name;
}

bool TrueValue(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i < line.size() && line[i] != '\0' && std::strchr("YyTtGg1", line[i]) != nullptr;
}

// The second half of a split name: a blank and the part, inside the field; no blank
// before a first half that is missing, nothing for a missing part.
template <size_t N>
void AppendPart(char (&field)[N], const std::string& part) {
  if (part.empty()) return;
  std::string whole(field, strnlen(field, N));
  if (!whole.empty()) whole += ' ';
  CopyText(field, N, whole + part);
}

// The whole decimal number, held at the largest 32-bit speed: today's lines run at
// 115200 and more, which the old 16-bit field turned into nonsense.
uint32_t Speed(const char* value) {
  while (*value != '\0' && (*value < '0' || *value > '9')) ++value;
  uint64_t n = 0;
  for (; *value >= '0' && *value <= '9'; ++value) {
    n = n * 10 + uint64_t(*value - '0');
    if (n > UINT32_MAX) n = UINT32_MAX;
  }
  return uint32_t(n);
}

uint64_t MinutesOf(int type, const ConfigTime& t) {
  if (t.count == 0) return 0;
  switch (type) {
    case kHoursLeft:
      return uint64_t(t.hours) * 60;
    case kMinutesLeft:
      return t.count == 1 ? t.hours : uint64_t(t.hours) * 60 + t.minutes;
    default:  // kSecondsLeft
      if (t.count == 1) return t.hours / 60;
      if (t.count == 2) return t.hours + t.minutes / 60;
      return uint64_t(t.hours) * 60 + t.minutes + t.seconds / 60;
  }
}

int FindType(const KitControl& c, const char* value) {
  char name[sizeof c.customLineTypes[0]];
  if (std::strlen(value) >= sizeof name) return -1;  // longer than any name the table holds
  CopyText(name, sizeof name, value);
  for (char& ch : name) ch = UpperAscii(ch);
  for (int i = 0; i < kKitLineTypeCount; ++i) {
    if (std::strncmp(name, c.customLineTypes[i], sizeof name) == 0) return i;
  }
  return -1;
}

// The next line without its line feed, cut to kMaxLine; the rest of a longer line
// is skipped with it.
std::optional<std::string> NextLine(CustomDropFile* file) {
  if (file->next >= file->bytes.size()) return std::nullopt;
  std::string_view rest = std::string_view(file->bytes).substr(file->next);
  size_t end = rest.find('\n');
  file->next = end == std::string_view::npos ? file->bytes.size() : file->next + end + 1;
  return std::string(rest.substr(0, std::min(end, kMaxLine)));
}

void Store(int type, const std::string& line, KitControl& c, CustomDropFile* file) {
  const char* value = line.c_str();
  auto addMinutes = [&](uint64_t minutes) {
    uint64_t total = uint64_t(c.timeLeft < 0 ? 0 : c.timeLeft) + minutes;
    c.timeLeft = int16_t(total > 0x7FFF ? 0x7FFF : total);
  };
  switch (type) {
    case kIgnore:
      break;
    case kComPort:
      // COM1 is 1, so a 0 (or no number) leaves port -1: the BBS's mark of a local call.
      c.serialPort = int16_t(int32_t(ConfigInteger(value, 0x8000)) - 1);
      file->portLine = true;
      break;
    case kFossilPort:
      c.serialPort = int16_t(ConfigInteger(value, 0x7FFF));
      file->portLine = true;
      break;
    case kModemBps:
      c.baudRate = Speed(value);
      break;
    case kLocalMode:
      if (TrueValue(line)) {
        c.baudRate = 0;
        file->localLine = true;
      }
      break;
    case kUserName:
    case kUserFirstName:
      CopyText(c.callerName, sizeof c.callerName - 1, NameCased(line));
      break;
    case kUserLastName:
      AppendPart(c.callerName, NameCased(line));
      break;
    case kAlias:
      CopyText(c.callerAlias, sizeof c.callerAlias, NameCased(line));
      break;
    case kHoursLeft:
    case kMinutesLeft:
    case kSecondsLeft: {
      ConfigTime time;
      ConfigParseTime(value, &time);
      addMinutes(MinutesOf(type, time));
      break;
    }
    case kAnsi:
      c.ansiOn = TrueValue(line);
      break;
    case kAvatar:
      c.avatarOn = TrueValue(line);
      break;
    case kRip:
      c.ripOn = TrueValue(line);
      break;
    case kPagePausing:
      c.pagePausing = TrueValue(line);
      break;
    case kScreenLength:
      c.screenLength = uint16_t(ConfigInteger(value));
      break;
    case kScreenClearing:
      c.screenClearing = TrueValue(line);
      break;
    case kSecurity:
      c.securityLevel = uint16_t(ConfigInteger(value));
      break;
    case kCity:
      CopyText(c.callerLocation, sizeof c.callerLocation, NameCased(line));
      break;
    case kNode:
      c.nodeNumber = uint16_t(ConfigInteger(value));
      break;
    case kSysopName:
    case kSysopFirstName:
      CopyText(c.sysopName, sizeof c.sysopName - 1, NameCased(line));
      break;
    case kSysopLastName:
      AppendPart(c.sysopName, NameCased(line));
      break;
    case kSystemName:
      CopyText(c.systemName, sizeof c.systemName, Text(line));
      break;
    default:
      break;
  }
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// The directories to look in, in order; "" is the current one.
std::vector<std::string> SearchDirectories(const KitControl& c) {
  std::vector<std::string> directories;
  std::string given(c.dropFileDir, strnlen(c.dropFileDir, sizeof c.dropFileDir));
  if (!given.empty()) {
    // -P may name the standard drop file itself: its directory is meant.
    size_t slash = given.rfind('/');
    if (kit::CurrentFiles().IsDirectory(given.c_str())) {
      directories.push_back(given);
    } else if (slash != std::string::npos) {
      directories.push_back(given.substr(0, slash + 1));
    }
  }
  directories.push_back("");
  for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
    std::optional<std::string> directory = kit::CurrentProcess().EnvironmentVariable(variable);
    if (directory && !directory->empty()) directories.push_back(*directory);
  }
  return directories;
}

}  // namespace

void CustomDropFileStart(std::string path, std::string bytes, KitControl& c, CustomDropFile* file) {
  // DOS text mode ends a file at Ctrl-Z, as the standard readers do.
  size_t eof = bytes.find('\x1a');
  if (eof != std::string::npos) bytes.resize(eof);
  *file = CustomDropFile{};
  file->open = true;
  file->path = std::move(path);
  file->bytes = std::move(bytes);

  CopyText(c.callerName, sizeof c.callerName, "Unknown User");
  CopyText(c.callerLocation, sizeof c.callerLocation, "Unknown Location");
  c.securityLevel = 1;
  c.timeLeft = 0;
  c.ansiOn = true;
  c.avatarOn = false;
  c.ripOn = false;
  c.screenLength = 23;
  c.pagePausing = true;
  c.screenClearing = true;
}

void CustomDropFileOpen(const char* name, KitControl& c, CustomDropFile* file) {
  if (file->open || c.forceLocal) return;
  std::string_view whole(name);
  // A DOS path (C:\BBS\DOOR.CUS) names a directory this system does not have: its
  // bare name is looked for, as the configuration file's own name is.
  size_t dos = whole.rfind('\\');
  if (dos != std::string_view::npos) whole.remove_prefix(dos + 1);
  if (whole.size() >= 2 && whole[1] == ':' && UpperAscii(whole[0]) >= 'A' && UpperAscii(whole[0]) <= 'Z') {
    whole.remove_prefix(2);
  }
  // A sub-directory in the name is joined to each place; an absolute one is the only place.
  size_t slash = whole.rfind('/');
  std::string_view sub = slash == std::string_view::npos ? std::string_view() : whole.substr(0, slash + 1);
  std::string base(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
  if (base.empty()) return;
  std::vector<std::string> directories;
  if (!sub.empty() && sub.front() == '/') {
    directories.emplace_back(sub);
  } else {
    for (const std::string& place : SearchDirectories(c)) directories.push_back(JoinPath(place, sub));
  }
  for (const std::string& directory : directories) {
    std::string found = kit::CurrentFiles().FindFileIgnoringCase(directory.c_str(), base.c_str());
    if (found.empty()) continue;
    std::string path = JoinPath(directory, found);
    std::string bytes;
    if (!kit::CurrentFiles().ReadSmallFile(path.c_str(), kMaxCustomFileBytes, &bytes)) continue;
    CustomDropFileStart(std::move(path), std::move(bytes), c, file);
    return;
  }
}

void CustomDropFileLine(const char* type, KitControl& c, CustomDropFile* file) {
  if (!file->open) return;
  std::optional<std::string> line = NextLine(file);
  if (!line) return;
  Store(FindType(c, type), *line, c, file);
}

bool CustomDropFileFinish(KitControl& c, CustomDropFile* file) {
  if (c.timeLeft == 0) c.timeLeft = kDefaultMinutes;
  if (file->localLine || (file->portLine && c.serialPort == -1)) {
    c.lineKind = LineKind::kNone;
    c.baudRate = 0;
  } else {
    c.lineKind = LineKind::kStdio;
  }
  c.lineHandle = -1;
  if (c.callerAlias[0] == '\0') CopyText(c.callerAlias, sizeof c.callerAlias, c.callerName);
  c.customDropFile = true;
  *file = CustomDropFile{};
  return c.callerName[0] != '\0';
}

}  // namespace kit
