// What a console socket's bytes may do on the sysop's terminal, as a pure state
// machine: the bytes `ballotra attach` reads in, the bytes for the terminal out.
// Whoever speaks on the socket, only what stays on the screen passes:
//   - UTF-8 text (no C1 controls, nothing malformed), CR, LF, BS, BEL, HT, and the
//     CAN a door sends before a redraw;
//   - CSI sequences of digits and ';' alone ending in m (colours), A B C D E F G H
//     f d s u (cursor), J K (erases), r (scroll region), L M P @ X (insert and
//     delete); ESC 7 and ESC 8.
// Everything else is dropped whole: OSC strings (titles, clipboard writes), DCS,
// APC, PM and SOS strings, queries and reports (CSI n, c, t, x, with or without a
// prefix, ESC Z, DECRQSS), modes, and any other control. Nothing of a sequence
// goes out before it is known to be safe, so a sequence cut between two calls is
// judged as a whole, and the output is the same however the input is split.
// Memory is bounded: a string is skipped without being kept, and a CSI longer
// than kMaxParameters is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

class EscapeFilter {
 public:
  static constexpr size_t kMaxParameters = 32;

  // Appends the safe part of bytes to out; a sequence or character cut short at
  // the end waits for the next call.
  void Feed(std::string_view bytes, std::string* out);

 private:
  enum class State : uint8_t { kText, kEscape, kEscapeIntermediate, kCsi, kString };

  void Text(uint8_t b, std::string* out);
  // A C0 control or DEL, in text or inside a sequence: ESC, CAN and SUB end the
  // sequence, the others leave it going on.
  void Control(uint8_t b, std::string* out);
  void Escape(uint8_t b, std::string* out);
  void Csi(uint8_t b, std::string* out);

  State state_ = State::kText;
  // A CSI's parameter bytes so far; unsafe once anything but digits and ';' came,
  // or more than fit.
  char parameters_[kMaxParameters];
  size_t parameterCount_ = 0;
  bool unsafe_ = false;
  // A UTF-8 character's bytes so far, and how many it has in all.
  char utf8_[4];
  int utf8Count_ = 0, utf8Length_ = 0;
};

}  // namespace kit
