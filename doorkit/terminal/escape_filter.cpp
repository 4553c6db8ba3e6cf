#include "doorkit/terminal/escape_filter.h"

#include <cstring>

namespace kit {
namespace {

constexpr uint8_t kBel = 0x07, kCan = 0x18, kSub = 0x1A, kEsc = 0x1B, kDel = 0x7F;

bool IsControl(uint8_t b) { return b < 0x20 || b == kDel; }

// The final bytes of the CSI sequences that only draw on the screen.
bool SafeFinal(uint8_t b) { return std::strchr("mABCDEFGHfdsuJKrLMP@X", b) != nullptr; }

// Where a UTF-8 character's next byte must lie: the second byte's range rules out
// over-long forms, surrogates and code points past U+10FFFF.
bool Continues(const char* utf8, int count, uint8_t b) {
  uint8_t low = 0x80, high = 0xBF;
  if (count == 1) {
    switch (uint8_t(utf8[0])) {
      case 0xE0:
        low = 0xA0;
        break;
      case 0xED:
        high = 0x9F;
        break;
      case 0xF0:
        low = 0x90;
        break;
      case 0xF4:
        high = 0x8F;
        break;
      default:
        break;
    }
  }
  return b >= low && b <= high;
}

}  // namespace

void EscapeFilter::Feed(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    switch (state_) {
      case State::kText:
        Text(b, out);
        break;
      case State::kEscape:
        Escape(b, out);
        break;
      case State::kEscapeIntermediate:
        if (IsControl(b)) {
          Control(b, out);
        } else if (b >= 0x80) {
          state_ = State::kText;
          Text(b, out);
        } else if (b >= 0x30) {
          state_ = State::kText;  // ESC ( 0, ESC # 8 and their kind: dropped
        }
        break;
      case State::kCsi:
        Csi(b, out);
        break;
      case State::kString:
        // Skipped, not kept. A terminal ends a string at ST (ESC \) or BEL, and
        // abandons it at CAN or SUB; ESC also begins whatever follows.
        if (b == kBel)
          state_ = State::kText;
        else if (b == kEsc || b == kCan || b == kSub)
          Control(b, out);
        break;
    }
  }
}

void EscapeFilter::Text(uint8_t b, std::string* out) {
  if (utf8Count_ > 0) {
    if (Continues(utf8_, utf8Count_, b)) {
      utf8_[utf8Count_++] = char(b);
      if (utf8Count_ < utf8Length_) return;
      // U+0080 to U+009F are the C1 controls, CSI and OSC among them.
      bool c1 = uint8_t(utf8_[0]) == 0xC2 && uint8_t(utf8_[1]) < 0xA0;
      if (!c1) out->append(utf8_, size_t(utf8Length_));
      utf8Count_ = 0;
      return;
    }
    utf8Count_ = 0;  // a broken character is dropped; this byte counts afresh
  }
  if (IsControl(b)) {
    Control(b, out);
  } else if (b < 0x80) {
    out->push_back(char(b));
  } else if (b >= 0xC2 && b <= 0xF4) {
    utf8_[0] = char(b);
    utf8Count_ = 1;
    utf8Length_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  // Any other byte from 0x80 is no UTF-8; raw, 0x9B and 0x9D are CSI and OSC to
  // an 8-bit terminal.
}

void EscapeFilter::Control(uint8_t b, std::string* out) {
  switch (b) {
    case kEsc:
      state_ = State::kEscape;
      break;
    case kCan:
      out->push_back(char(b));
      [[fallthrough]];
    case kSub:
      state_ = State::kText;
      break;
    case kBel:
    case '\b':
    case '\t':
    case '\n':
    case '\r':
      // A terminal acts on these inside a sequence too, and goes on with it.
      out->push_back(char(b));
      break;
    default:
      break;  // ENQ's answerback, SO and SI's character sets, NUL, DEL...
  }
}

void EscapeFilter::Escape(uint8_t b, std::string* out) {
  if (IsControl(b)) {
    Control(b, out);
  } else if (b == '[') {
    state_ = State::kCsi;
    parameterCount_ = 0;
    unsafe_ = false;
  } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
    state_ = State::kString;
  } else if (b == '7' || b == '8') {
    out->push_back(char(kEsc));
    out->push_back(char(b));
    state_ = State::kText;
  } else if (b >= 0x20 && b <= 0x2F) {
    state_ = State::kEscapeIntermediate;
  } else if (b < 0x80) {
    state_ = State::kText;  // ESC Z, ESC c and the rest: dropped
  } else {
    state_ = State::kText;
    Text(b, out);
  }
}

void EscapeFilter::Csi(uint8_t b, std::string* out) {
  if (IsControl(b)) {
    Control(b, out);
  } else if (b >= 0x30 && b <= 0x3F) {
    // A prefix (? > = <) or a ':' makes it another sequence than the one its
    // final names.
    bool plain = (b >= '0' && b <= '9') || b == ';';
    if (plain && parameterCount_ < kMaxParameters)
      parameters_[parameterCount_++] = char(b);
    else
      unsafe_ = true;
  } else if (b >= 0x20 && b <= 0x2F) {
    unsafe_ = true;  // an intermediate byte: DECRQM ($p) and their kind
  } else if (b >= 0x40 && b <= 0x7E) {
    if (!unsafe_ && SafeFinal(b)) {
      out->push_back(char(kEsc));
      out->push_back('[');
      out->append(parameters_, parameterCount_);
      out->push_back(char(b));
    }
    state_ = State::kText;
  } else {
    state_ = State::kText;
    Text(b, out);
  }
}

}  // namespace kit
