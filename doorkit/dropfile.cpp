#include "doorkit/dropfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "doorkit/platform.h"

namespace kit {
namespace {

// A drop file is a few hundred bytes; anything far larger is not one, and a cap
// keeps a named device or a runaway file from eating memory.
constexpr size_t kMaxDropFileBytes = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a text drop file, numbered from 1, each trimmed. CR LF and LF both
// end a line; a Ctrl-Z ends the file as DOS text mode does.
class DropLines {
 public:
  explicit DropLines(std::string_view text) {
    size_t eof = text.find('\x1a');
    if (eof != std::string_view::npos) text = text.substr(0, eof);
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(Trim(line));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
  // Empty for a line past the end.
  std::string_view Field(size_t number) const {
    return number >= 1 && number <= lines_.size() ? lines_[number - 1] : std::string_view();
  }
  // A line that other callers may see (a name): up to a NUL, without the bytes a
  // terminal acts on, then trimmed, so a name of such bytes alone is no name.
  std::string Text(size_t number) const { return std::string(Trim(KitWithoutControlBytes(Field(number)))); }

 private:
  std::vector<std::string_view> lines_;
};

// An optional sign and the leading digits; a fraction or any other tail is dropped.
// Saturates instead of overflowing. Nothing when no digit is there.
std::optional<int64_t> ParseNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  int64_t value = 0;
  constexpr int64_t kCeiling = int64_t(1) << 40;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (value < kCeiling) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

template <typename T>
void SetClamped(T& field, std::optional<int64_t> value, int64_t low, int64_t high) {
  if (value) field = T(Clamp(*value, low, high));
}

void SetText(char* field, size_t capacity, std::string_view value) { CopyText(field, capacity, value); }

void SetLocal(KitControl& c) {
  c.lineKind = LineKind::kNone;
  c.lineHandle = -1;
  c.baudRate = 0;
}

bool IsOpenSocket(int64_t handle) {
  return handle >= 0 && handle <= 0x7fffffff && CurrentPlatform().IsSocket(int(handle));
}

// In preference order within one directory.
constexpr DropFileFormat kFormats[] = {
    {"DOOR32.SYS", ParseDoor32Sys},
    {"DOOR.SYS", ParseDoorSys},
};

std::string JoinPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool FindInDirectory(const std::string& directory, const DropFileFormat* only, DropFileLocation* found) {
  for (const DropFileFormat& format : kFormats) {
    if (only != nullptr && only != &format) continue;
    std::string name = CurrentPlatform().FindFileIgnoringCase(directory.c_str(), format.fileName);
    if (!name.empty()) {
      found->path = JoinPath(directory, name);
      found->format = &format;
      return true;
    }
  }
  return false;
}

}  // namespace

void CopyText(char* destination, size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  size_t n = 0;
  while (n < text.size() && n + 1 < capacity && text[n] != '\0') {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = '\0';
}

DropFileParse ParseDoorSys(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(10);
  if (name.empty()) return DropFileParse::kUnusable;

  std::string_view port = lines.Field(1);
  bool local = EqualsNoCase(port, "COM0") || EqualsNoCase(port, "COM0:");
  if (local) {
    SetLocal(c);
  } else {
    c.lineKind = LineKind::kStdio;
    c.lineHandle = -1;
    SetClamped(c.baudRate, ParseNumber(lines.Field(2)), 0, UINT32_MAX);
    if (port.size() > 3 && EqualsNoCase(port.substr(0, 3), "COM")) {
      std::optional<int64_t> n = ParseNumber(port.substr(3));
      if (n && *n >= 1) c.serialPort = int16_t(Clamp(*n - 1, 0, INT16_MAX));
    }
  }
  std::optional<int64_t> node = ParseNumber(lines.Field(4));
  if (node && *node > 0) SetClamped(c.nodeNumber, node, 1, UINT16_MAX);

  SetText(c.callerName, sizeof c.callerName, name);
  std::string alias = lines.Text(36);
  SetText(c.callerAlias, sizeof c.callerAlias, alias.empty() ? name : alias);
  // Line 14 is the caller's password: it is deliberately never read.
  SetClamped(c.securityLevel, ParseNumber(lines.Field(15)), 0, UINT16_MAX);
  std::optional<int64_t> minutes = ParseNumber(lines.Field(19));
  if (minutes) {
    SetClamped(c.timeLeft, minutes, 0, INT16_MAX);
  } else if (std::optional<int64_t> seconds = ParseNumber(lines.Field(18))) {
    SetClamped(c.timeLeft, *seconds / 60, 0, INT16_MAX);
  }
  std::string_view graphics = lines.Field(20);
  if (!graphics.empty()) {
    c.ripOn = EqualsNoCase(graphics, "RIP");
    c.ansiOn = c.ripOn || EqualsNoCase(graphics, "GR");
    c.avatarOn = false;
  }
  std::optional<int64_t> rows = ParseNumber(lines.Field(21));
  if (rows && *rows > 0) SetClamped(c.screenLength, rows, 1, UINT16_MAX);
  std::string sysop = lines.Text(35);
  if (!sysop.empty()) SetText(c.sysopName, sizeof c.sysopName, sysop);
  return DropFileParse::kOk;
}

DropFileParse ParseDoor32Sys(std::string_view text, KitControl& c) {
  DropLines lines(text);
  std::string name = lines.Text(6);
  std::string alias = lines.Text(7);
  if (name.empty()) name = alias;
  if (name.empty()) return DropFileParse::kUnusable;

  std::optional<int64_t> commType = ParseNumber(lines.Field(1));
  if (commType && *commType == 0) {
    SetLocal(c);
  } else {
    std::optional<int64_t> handle = ParseNumber(lines.Field(2));
    // A serial line is not served yet; only a live socket is taken as the line, any
    // other handle (-1, closed, a plain file) falls back to the standard streams.
    if (commType && *commType == 2 && handle && IsOpenSocket(*handle)) {
      c.lineKind = LineKind::kSocket;
      c.lineHandle = int(*handle);
    } else {
      c.lineKind = LineKind::kStdio;
      c.lineHandle = -1;
    }
    SetClamped(c.baudRate, ParseNumber(lines.Field(3)), 0, UINT32_MAX);
  }
  SetText(c.callerName, sizeof c.callerName, name);
  SetText(c.callerAlias, sizeof c.callerAlias, alias.empty() ? name : alias);
  SetClamped(c.securityLevel, ParseNumber(lines.Field(8)), 0, UINT16_MAX);
  SetClamped(c.timeLeft, ParseNumber(lines.Field(9)), 0, INT16_MAX);
  if (std::optional<int64_t> emulation = ParseNumber(lines.Field(10))) {
    c.avatarOn = *emulation == 2;
    c.ripOn = *emulation == 3;
    c.ansiOn = *emulation >= 1 && *emulation <= 4;
  }
  std::optional<int64_t> node = ParseNumber(lines.Field(11));
  if (node && *node > 0) SetClamped(c.nodeNumber, node, 1, UINT16_MAX);
  return DropFileParse::kOk;
}

bool FindDropFile(const KitControl& control, DropFileLocation* found) {
  Platform& platform = CurrentPlatform();
  std::string given(control.dropFileDir, strnlen(control.dropFileDir, sizeof control.dropFileDir));
  if (!given.empty()) {
    if (platform.IsDirectory(given.c_str())) {
      if (FindInDirectory(given, nullptr, found)) return true;
    } else {
      // The drop file's own name: look for that format alone, in its directory.
      size_t slash = given.rfind('/');
      std::string directory = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
      std::string_view base = std::string_view(given).substr(slash == std::string::npos ? 0 : slash + 1);
      for (const DropFileFormat& format : kFormats) {
        if (EqualsNoCase(base, format.fileName) && FindInDirectory(directory, &format, found)) return true;
      }
    }
  }
  if (FindInDirectory("", nullptr, found)) return true;
  for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
    std::optional<std::string> directory = platform.EnvironmentVariable(variable);
    if (directory && !directory->empty() && FindInDirectory(*directory, nullptr, found)) return true;
  }
  return false;
}

DropFileLoad LoadDropFile(KitControl& control, std::string* path) {
  DropFileLocation found;
  if (!FindDropFile(control, &found)) return DropFileLoad::kNotFound;
  *path = found.path;
  std::string text;
  if (!CurrentPlatform().ReadSmallFile(found.path.c_str(), kMaxDropFileBytes, &text)) return DropFileLoad::kUnusable;
  return found.format->parse(text, control) == DropFileParse::kOk ? DropFileLoad::kLoaded : DropFileLoad::kUnusable;
}

void StartupFatal(const char* message) {
  const char* program = kitControl.programName[0] != '\0' ? kitControl.programName : "Door";
  std::fwrite(program, 1, strnlen(program, sizeof kitControl.programName), stdout);
  std::fputs(": ", stdout);
  std::fputs(message, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  CurrentPlatform().Exit(0);
  std::abort();  // Exit does not return; the call is virtual, so say so
}

}  // namespace kit
