/*
 * Converts between code page 437 and UTF-8 in both directions from one table, which output indexes
 * by byte and typed input searches by character. Both classes keep their place between calls to
 * Feed, so separate streams need separate objects. Utf8ToCp437 collects a sequence before mapping
 * it, while Cp437ToUtf8Stream follows AVATAR codes so that their arguments are not converted as
 * text.
 */
#include "doorkit/terminal/cp437.h"

namespace kit {
namespace {

// Entry i belongs to byte 0x80 + i, so the order is the mapping. No entry lies below 0x80, so the
// search cannot clash with the bytes that map to themselves.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Stops at three bytes, which covers every table entry; a character from 0x10000 up would not fit.
// 0x2500 becomes E2 94 80.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

int FromUnicode(char32_t c) {
  if (c < 0x80) return int(c);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == c) return 128 + i;
  return -1;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return byte < 0x80 ? char32_t(byte) : char32_t(kHigh[byte - 0x80]); }

void Cp437ToUtf8(std::string_view bytes, std::string* out) {
  for (char c : bytes) AppendUtf8(Cp437ToUnicode(uint8_t(c)), out);
}

void Utf8ToCp437::Feed(std::string_view bytes, std::string* out) {
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: C3 A9 gives 3, then 0xE9, which the table maps to
        // byte 0x82.
        code_ = code_ << 6 | (b & 0x3F);
        if (--need_ == 0) {
          // An over-long form is caught here: C0 AF decodes to 0x2F, below its minimum of 0x80,
          // and so counts as unknown.
          int mapped = code_ >= min_ ? FromUnicode(code_) : -1;
          if (mapped >= 0)
            out->push_back(char(mapped));
          else
            Unknown(out);
        }
        continue;
      }
      Finish(out);  // broken sequence: take this byte afresh
    }
    if (b < 0x80) {
      out->push_back(char(b));
    } else if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F, need_ = 1, min_ = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F, need_ = 2, min_ = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      // No table entry is this high, but collecting the whole sequence yields one unknown instead
      // of one for each byte.
      code_ = b & 0x07, need_ = 3, min_ = 0x10000;
    } else {
      Unknown(out);  // a continuation byte without a start, or no UTF-8 at all
    }
  }
}

void Utf8ToCp437::Finish(std::string* out) {
  if (need_ == 0) return;
  // However many bytes of the sequence had arrived, it counts as a single unknown.
  need_ = 0;
  Unknown(out);
}

namespace {

// The arguments of each AVATAR ^V command: 1 colour, 8 position, 10 and 11
// scrolling, 12 clear area, 13 fill area; the rest have none. 25 (^V^Y, a
// repeated pattern) gives its own length.
int AvatarArguments(uint8_t command) {
  switch (command) {
    case 1:
      return 1;
    case 8:
      return 2;
    case 10:
    case 11:
      return 5;
    case 12:
      return 3;
    case 13:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

void Cp437ToUtf8Stream::Feed(std::string_view bytes, bool avatar, std::string* out) {
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    switch (state_) {
      case State::kText:
        // The avatar flag is consulted only between codes; one already begun runs to its end even
        // if the flag changes.
        if (avatar && b == 0x16) {
          out->push_back(ch);
          state_ = State::kCommand;
        } else if (avatar && b == 0x19) {
          state_ = State::kRepeatChar;  // sent once the character is known
        } else {
          AppendUtf8(Cp437ToUnicode(b), out);
        }
        break;
      case State::kCommand:
        out->push_back(ch);
        if (b == 25) {
          state_ = State::kPatternLength;
        } else {
          argumentsLeft_ = AvatarArguments(b);
          state_ = argumentsLeft_ > 0 ? State::kArguments : State::kText;
        }
        break;
      case State::kPatternLength:
        out->push_back(ch);
        // A length of 3 leaves 4 bytes to pass. Held as an int, 255 gives 256 rather than wrapping
        // to 0.
        argumentsLeft_ = b + 1;  // the pattern and its count
        state_ = State::kArguments;
        break;
      case State::kArguments:
        out->push_back(ch);
        // Counts down before testing, so this state must be entered with at least one argument
        // left.
        if (--argumentsLeft_ == 0) state_ = State::kText;
        break;
      case State::kRepeatChar:
        // The ^Y was held back until now. Below 0x80 the code goes out intact, and its count
        // follows as one argument.
        if (b < 0x80) {
          out->push_back('\x19');
          out->push_back(ch);
          argumentsLeft_ = 1;
          state_ = State::kArguments;
        } else {
          repeated_ = b;
          state_ = State::kRepeatCount;
        }
        break;
      case State::kRepeatCount:
        // The count byte is used up here and not sent; a count of 0 produces nothing.
        for (int i = 0; i < b; ++i) AppendUtf8(Cp437ToUnicode(repeated_), out);
        state_ = State::kText;
        break;
    }
  }
}

}  // namespace kit
