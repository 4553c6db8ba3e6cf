// EXITINFO.BBS: the BBS's memory image of the call, in one of three layouts told
// apart by the file's size. Numbers are little-endian; strings are a length byte and
// a fixed field, of which only the first min(length, field) bytes count.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/dropfile_lines.h"

namespace kit {

using namespace dropfile;

namespace {

enum class Layout { kQuick, kRa1, kRa2 };

constexpr size_t kRa2Bytes = 2363;
constexpr size_t kRa1Bytes = 1868;
// The QuickBBS family: 2.75 writes 644 bytes, 2.90 903, an older writer 702. Below
// 453 the user record and TimeLimit are not whole.
constexpr size_t kQuickLeast = 453;
constexpr size_t kQuickMost = 999;

std::optional<Layout> LayoutOfSize(size_t size) {
  if (size == kRa2Bytes) return Layout::kRa2;
  if (size == kRa1Bytes) return Layout::kRa1;
  if (size >= kQuickLeast && size <= kQuickMost) return Layout::kQuick;
  return std::nullopt;
}

struct Offsets {
  size_t security, timeLimit;
};

Offsets OffsetsOf(Layout layout) {
  if (layout == Layout::kRa2) return {691, 1293};
  return {373, 435};
}

uint8_t ByteAt(std::string_view b, size_t offset) { return offset < b.size() ? uint8_t(b[offset]) : 0; }

uint16_t WordAt(std::string_view b, size_t offset) { return uint16_t(ByteAt(b, offset) | ByteAt(b, offset + 1) << 8); }

void PutWord(std::string& b, size_t offset, uint16_t value) {
  b[offset] = char(value & 0xFF);
  b[offset + 1] = char(value >> 8);
}

// A String[capacity] at offset: a length byte above the field is held to the field.
std::string StringAt(std::string_view b, size_t offset, size_t capacity) {
  if (offset >= b.size()) return "";
  size_t length = std::min<size_t>(ByteAt(b, offset), capacity);
  std::string_view text = b.substr(offset + 1, length);
  return std::string(Trim(KitWithoutControlBytes(text)));
}

}  // namespace

DropFileParse ParseExitInfoBbs(std::string_view b, KitControl& c) {
  std::optional<Layout> layout = LayoutOfSize(b.size());
  if (!layout) {
    if (b.empty()) return DropFileParse::Unusable("empty");
    return DropFileParse::Unusable(std::to_string(b.size()) +
                                   " bytes, the size of no known layout (2363, 1868, or 453 to 999)");
  }
  std::string name = StringAt(b, 241, 35);
  std::string alias;
  if (*layout == Layout::kRa2) alias = StringAt(b, 507, 35);
  if (*layout == Layout::kRa1) alias = StringAt(b, 929, 35);
  if (name.empty()) name = alias;
  if (name.empty()) return DropFileParse::Unusable("no caller's name or alias");

  uint16_t baud = WordAt(b, 0);
  if (baud == 0) {
    SetLocal(c);
  } else {
    SetRemoteOnStdio(c);
    c.baudRate = baud;
  }
  SetText(c.callerName, sizeof c.callerName, name);
  SetText(c.callerAlias, sizeof c.callerAlias, alias.empty() ? name : alias);
  Offsets at = OffsetsOf(*layout);
  SetSecurity(c, WordAt(b, at.security));
  SetMinutes(c, WordAt(b, at.timeLimit));

  bool ansi = false, avatar = false, rip = false;
  switch (*layout) {
    case Layout::kQuick:
      ansi = (ByteAt(b, 360) & 0x08) != 0 || ByteAt(b, 701) != 0;  // 701 reads 0 past the end
      rip = ByteAt(b, 703) != 0;
      SetRows(c, WordAt(b, 389));
      if (b.size() >= 650) SetRows(c, int16_t(WordAt(b, 648)));
      break;
    case Layout::kRa1:
      ansi = (ByteAt(b, 360) & 0x08) != 0;
      SetRows(c, WordAt(b, 389));
      break;
    case Layout::kRa2:
      ansi = (ByteAt(b, 675) & 0x08) != 0;
      avatar = (ByteAt(b, 676) & 0x02) != 0 || ByteAt(b, 2275) != 0;
      rip = ByteAt(b, 2276) != 0;
      SetRows(c, WordAt(b, 723));
      break;
  }
  // AVATAR and RIP terminals draw ANSI as well.
  c.ansiOn = ansi || avatar || rip;
  c.avatarOn = avatar;
  c.ripOn = rip;
  return DropFileParse::kOk;
}

std::string ExitInfoWrittenBack(std::string_view bytes, const DropFileFacts& read, const DropFileFacts& now) {
  std::string out(bytes);
  std::optional<Layout> layout = LayoutOfSize(bytes.size());
  if (!layout) return out;
  Offsets at = OffsetsOf(*layout);
  if (now.securityLevel != read.securityLevel) PutWord(out, at.security, now.securityLevel);
  if (now.minutesLeft != read.minutesLeft) PutWord(out, at.timeLimit, uint16_t(Clamp(now.minutesLeft, 0, UINT16_MAX)));
  return out;
}

}  // namespace kit
