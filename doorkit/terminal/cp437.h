// Code page 437, the caller's character set, and UTF-8 for a modern local terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// The Unicode character of a byte. Bytes below 32 and 127 are control codes on a
// terminal (ESC, CR, LF, BS, FF, BEL...) and map to themselves.
char32_t Cp437ToUnicode(uint8_t byte);
// Appends the UTF-8 form of the bytes.
void Cp437ToUtf8(std::string_view bytes, std::string* out);

// Turns UTF-8 typed on a terminal back into code page 437, across reads. A
// character without a place in the code page, and a broken sequence (a stray
// continuation byte, an over-long form, a sequence cut short), become `unknown`,
// or nothing when that is 0. A sequence cut short by a byte that cannot continue
// it ends there, and that byte counts afresh: it is not lost with the sequence.
class Utf8ToCp437 {
 public:
  explicit Utf8ToCp437(char unknown = 0) : unknown_(unknown) {}
  void Feed(std::string_view bytes, std::string* out);
  // A sequence has begun and waits for the rest of its bytes.
  bool Pending() const { return need_ > 0; }
  // Gives up on a pending sequence: its bytes will not come.
  void Finish(std::string* out);

 private:
  void Unknown(std::string* out) const {
    if (unknown_ != 0) out->push_back(unknown_);
  }
  char unknown_;
  char32_t code_ = 0;
  int need_ = 0;  // continuation bytes still to come
  char32_t min_ = 0;
};

// Code page 437 for a caller whose terminal takes UTF-8: text bytes from 0x80 go
// as their UTF-8 form, every byte below as it is (ANSI sequences are all below).
// On an AVATAR line the argument bytes of an AVATAR code (attributes, positions,
// counts) are numbers, not text, and pass unchanged; a repeat of a character from
// 0x80 (^Y c n), which the terminal could not repeat as one byte, goes out as the
// run of characters itself. Keeps its place across calls, so a code split
// between two sends is still read as a code.
class Cp437ToUtf8Stream {
 public:
  void Feed(std::string_view bytes, bool avatar, std::string* out);

 private:
  enum class State : uint8_t { kText, kCommand, kArguments, kPatternLength, kRepeatChar, kRepeatCount };
  State state_ = State::kText;
  int argumentsLeft_ = 0;
  uint8_t repeated_ = 0;
};

}  // namespace kit
