// The attach filter on any bytes in any split. Whatever comes in, what goes out
// must be in the language of the screen alone, checked here by a reader of its
// own: UTF-8 without C1 controls, CR LF BS BEL HT CAN, ESC 7, ESC 8, and CSI
// sequences of digits and ';' with a drawing final. So no ESC ], no string, no
// query ever reaches the sysop's terminal. The output must also be the same
// however the reads fall, no longer than the input, and pass the filter again
// unchanged.
//
// Input: a first byte whose low three bits give how many read lengths follow (one
// byte each, 0 to 255), then the stream. The stream is read in pieces of those
// lengths, then the rest in one piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal/escape_filter.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Run(std::string_view stream, const std::vector<size_t>& lengths) {
  kit::EscapeFilter filter;
  std::string out;
  size_t at = 0;
  for (size_t n : lengths) {
    n = n < stream.size() - at ? n : stream.size() - at;
    filter.Feed(stream.substr(at, n), &out);
    at += n;
  }
  filter.Feed(stream.substr(at), &out);
  return out;
}

// The UTF-8 character at s[i], its length; 0 when malformed, over-long, a
// surrogate, past U+10FFFF, or a C1 control.
size_t Utf8Length(std::string_view s, size_t i) {
  uint8_t b = uint8_t(s[i]);
  size_t length = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  uint32_t code = b & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    uint8_t c = uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = code << 6 | (c & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};  // 0xA0: past the C1 controls
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool OnlyTheScreen(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    if (b == 0x1B) {
      if (i + 1 < s.size() && (s[i + 1] == '7' || s[i + 1] == '8')) {
        i += 2;
        continue;
      }
      if (i + 1 >= s.size() || s[i + 1] != '[') return false;
      i += 2;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
      if (i >= s.size() || s[i] == 0 || !std::strchr("mABCDEFGHfdsuJKrLMP@X", s[i])) return false;
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      if (b == 0 || !std::strchr("\a\b\t\n\r\030", b)) return false;
      ++i;
    } else if (b < 0x80) {
      ++i;
    } else {
      size_t length = Utf8Length(s, i);
      if (length == 0) return false;
      i += length;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cuts = data[0] & 7;
  if (size < 1 + cuts) return 0;
  std::vector<size_t> lengths(data + 1, data + 1 + cuts);
  std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);

  std::string whole = Run(stream, {});
  Check(Run(stream, lengths) == whole);
  Check(Run(stream, std::vector<size_t>(stream.size(), 1)) == whole);
  Check(whole.size() <= stream.size());
  Check(OnlyTheScreen(whole));
  Check(Run(whole, {}) == whole);
  return 0;
}
