// What the drop-file readers share: the lines of a text drop file, the tolerant
// number reader, clamping into KitControl's fields. Internal to the kit's drop-file
// sources; nothing else includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"

namespace kit::dropfile {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a text drop file, numbered from 1. CR LF and LF both end a line; a
// Ctrl-Z ends the file as DOS text mode does. Each line is known by where its text
// starts and ends in the file (its ending excluded), so that a write-back can
// replace one line's text and keep every other byte.
class DropLines {
 public:
  explicit DropLines(std::string_view text) : text_(text) {
    size_t eof = text.find('\x1a');
    if (eof != std::string_view::npos) text = text.substr(0, eof);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      size_t stop = end == std::string_view::npos ? text.size() : end;
      size_t textEnd = stop > start && text[stop - 1] == '\r' ? stop - 1 : stop;
      spans_.push_back({start, textEnd});
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  size_t Count() const { return spans_.size(); }
  // Trimmed; empty for a line past the end.
  std::string_view Field(size_t number) const { return Trim(Raw(number)); }
  // The line's text as it stands in the file, blanks included.
  std::string_view Raw(size_t number) const {
    if (number < 1 || number > spans_.size()) return {};
    const Span& s = spans_[number - 1];
    return text_.substr(s.start, s.end - s.start);
  }
  // Where line number's text starts in the file; only for a line that exists.
  size_t Start(size_t number) const { return spans_[number - 1].start; }
  // A line that other callers may see (a name): up to a NUL, without the bytes a
  // terminal acts on, then trimmed, so a name of such bytes alone is no name.
  std::string Text(size_t number) const { return std::string(Trim(KitWithoutControlBytes(Field(number)))); }

 private:
  struct Span {
    size_t start, end;
  };
  std::string_view text_;
  std::vector<Span> spans_;
};

// Why a text drop file holds no caller: empty, or nothing on the name's line(s)
// ("line 10", "line 6 or 7").
inline DropFileParse NoCallersName(const DropLines& lines, std::string_view where) {
  if (lines.Count() == 0) return DropFileParse::Unusable("empty");
  return DropFileParse::Unusable("no caller's name on " + std::string(where));
}

// An optional sign and the leading digits; a fraction or any other tail is dropped.
// Saturates instead of overflowing. Nothing when no digit is there.
inline std::optional<int64_t> ParseNumber(std::string_view s) {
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

inline int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

template <typename T>
void SetClamped(T& field, std::optional<int64_t> value, int64_t low, int64_t high) {
  if (value) field = T(Clamp(*value, low, high));
}

// Minutes as the kit keeps them; a value read from a file of any form lands here.
inline void SetMinutes(KitControl& c, std::optional<int64_t> minutes) { SetClamped(c.timeLeft, minutes, 0, INT16_MAX); }
inline void SetSecurity(KitControl& c, std::optional<int64_t> level) {
  SetClamped(c.securityLevel, level, 0, UINT16_MAX);
}
// A node of 0 or less is no node: the one already chosen stays.
inline void SetNode(KitControl& c, std::optional<int64_t> node) {
  if (node && *node > 0) SetClamped(c.nodeNumber, node, 1, UINT16_MAX);
}
inline void SetRows(KitControl& c, std::optional<int64_t> rows) {
  if (rows && *rows > 0) SetClamped(c.screenLength, rows, 1, UINT16_MAX);
}
// COM1 is port 0; a number below 1 names no port.
inline void SetPortNumber(KitControl& c, std::optional<int64_t> comNumber) {
  if (comNumber && *comNumber >= 1) c.serialPort = int16_t(Clamp(*comNumber - 1, 0, INT16_MAX));
}

void SetText(char* field, size_t capacity, std::string_view value);

inline void SetLocal(KitControl& c) {
  c.lineKind = LineKind::kNone;
  c.lineHandle = -1;
  c.baudRate = 0;
}

// A remote caller on the standard streams: the only remote line there is besides
// DOOR32.SYS's socket.
inline void SetRemoteOnStdio(KitControl& c) {
  c.lineKind = LineKind::kStdio;
  c.lineHandle = -1;
}

// "COMn" or "COMn:" (any case): n, or nothing for any other text.
inline std::optional<int64_t> ComPortNumber(std::string_view port) {
  if (port.size() < 4 || !EqualsNoCase(port.substr(0, 3), "COM")) return std::nullopt;
  return ParseNumber(port.substr(3));
}

}  // namespace kit::dropfile
