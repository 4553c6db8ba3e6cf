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

// Turns UTF-8 typed on the local terminal back into code page 437, across reads.
// A character without a place in the code page is dropped; broken sequences too.
class Utf8ToCp437 {
 public:
  void Feed(std::string_view bytes, std::string* out);

 private:
  char32_t code_ = 0;
  int need_ = 0;  // continuation bytes still to come
  char32_t min_ = 0;
};

}  // namespace kit
