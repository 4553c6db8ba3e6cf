#include "doorkit/terminal/key_sequence.h"

#include <cstdint>

namespace kit {

namespace {

constexpr char kEsc = '\033';

bool Parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool Intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool Final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Parameters, then intermediates, then one final byte, from bytes[from] on.
KeySequence MatchTail(std::string_view bytes, size_t from, bool intermediates) {
  bool inIntermediates = false;
  for (size_t i = from; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    const bool last = i + 1 == bytes.size();
    // rxvt ends its shifted keys with '$', which is an intermediate elsewhere.
    if (Final(b) || (intermediates && b == '$')) return last ? KeySequence::kDone : KeySequence::kNo;
    if (Parameter(b) && !inIntermediates) continue;
    if (intermediates && Intermediate(b)) {
      inIntermediates = true;
      continue;
    }
    return KeySequence::kNo;
  }
  return bytes.size() >= kMaxKeySequence ? KeySequence::kDone : KeySequence::kPrefix;
}

}  // namespace

KeySequence MatchKeySequence(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != kEsc) return KeySequence::kNo;
  if (bytes.size() == 1) return KeySequence::kPrefix;
  switch (bytes[1]) {
    case '[':
      // The Linux console's F1-F5: ESC [ [ and one letter.
      if (bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() == 3) return KeySequence::kPrefix;
        return bytes.size() == 4 && Final(uint8_t(bytes[3])) ? KeySequence::kDone : KeySequence::kNo;
      }
      return MatchTail(bytes, 2, true);
    case 'O':
      return MatchTail(bytes, 2, false);
    default:
      return KeySequence::kNo;
  }
}

}  // namespace kit
