/*
 * Plays a byte stream with ANSI and AVATAR codes onto a grid of characters and PC attribute bytes,
 * and can write that picture out again as an ANSI stream. Feed is a state machine whose state
 * lasts between calls, so a sequence may be split anywhere; it hands finished sequences to EndCsi
 * or AvatarCommand and plain bytes to Print or Control. These share the cursor, the pending wrap,
 * the current attribute and the scroll region. Colours are held in PC order and translated where
 * ANSI is read or written.
 */
#include "doorkit/terminal/screen_model.h"

#include <cstring>

namespace kit {
namespace {

constexpr uint8_t kBlank = ' ';
// Light grey on black. In an attribute byte bits 0-2 are the foreground, bit 3 is bright, bits 4-6
// are the background and bit 7 is blink.
constexpr uint8_t kGrey = 0x07;
// ANSI colour numbers to PC ones and back: blue and red, cyan and brown swap.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A;
constexpr uint8_t kAvatarLead = 0x16, kAvatarRepeat = 0x19;

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Digits come out lowest first and are then copied backwards: 25 is stored as '5', '2'. The do
// loop runs once even for 0, so that 0 still gives a digit. n must not be negative.
void AppendNumber(std::string* out, int n) {
  char digits[12];
  int length = 0;
  do digits[length++] = char('0' + n % 10);
  while ((n /= 10) > 0);
  while (length > 0) out->push_back(digits[--length]);
}

// Takes the model's positions, which count from 0, and writes them counting from 1: row 0, column
// 0 becomes ESC [ 1 ; 1 H.
void AppendMove(std::string* out, int row, int column) {
  out->append("\033[");
  AppendNumber(out, row + 1);
  out->push_back(';');
  AppendNumber(out, column + 1);
  out->push_back('H');
}

// The whole attribute at once, from a reset, so no earlier state matters.
void AppendColour(std::string* out, uint8_t a) {
  // For 0x1E, bright yellow on blue, this gives ESC [ 0 ; 1 ; 3 3 ; 4 4 m: PC colour 6 maps to
  // ANSI 3 and PC colour 1 to ANSI 4.
  out->append("\033[0");
  if (a & 0x08) out->append(";1");
  if (a & 0x80) out->append(";5");
  out->append(";3");
  out->push_back(char('0' + kPcColour[a & 7]));
  out->append(";4");
  out->push_back(char('0' + kPcColour[(a >> 4) & 7]));
  out->push_back('m');
}

}  // namespace

// Old parameters and arguments may stay in their buffers, since their counts are zeroed where a
// new sequence starts.
void ScreenModel::Reset() {
  std::memset(chars_, kBlank, sizeof chars_);
  std::memset(attrs_, kGrey, sizeof attrs_);
  row_ = column_ = 0;
  wrapPending_ = false;
  attr_ = kGrey;
  top_ = 0;
  bottom_ = kRows - 1;
  savedRow_ = savedColumn_ = 0;
  state_ = State::kText;
  paramCount_ = 0;
}

// Returns the bytes as stored, without the blanks at the end, whatever their colour; a blank row
// gives an empty string. The row is not checked.
std::string ScreenModel::RowText(int row) const {
  int end = kColumns;
  while (end > 0 && chars_[row][end - 1] == kBlank) --end;
  return std::string(reinterpret_cast<const char*>(chars_[row]), size_t(end));
}

// Callers may pass positions off the screen and rely on the clamp here. It knows only the screen's
// edges, not the scroll region, and any move cancels a pending wrap.
void ScreenModel::MoveTo(int row, int column) {
  row_ = Clamp(row, 0, kRows - 1);
  column_ = Clamp(column, 0, kColumns - 1);
  wrapPending_ = false;
}

// Both columns are included. Erased cells take the current attribute rather than grey, so clearing
// under a blue background leaves blue.
void ScreenModel::Erase(int row, int fromColumn, int toColumn) {
  if (fromColumn > toColumn) return;
  std::memset(&chars_[row][fromColumn], kBlank, size_t(toColumn - fromColumn + 1));
  std::memset(&attrs_[row][fromColumn], attr_, size_t(toColumn - fromColumn + 1));
}

void ScreenModel::Scroll(int top, int bottom, int lines) {
  int height = bottom - top + 1;
  if (height <= 0 || lines == 0) return;
  int n = lines > 0 ? lines : -lines;
  if (n > height) n = height;
  size_t rowBytes = kColumns;
  if (lines > 0) {
    std::memmove(chars_[top], chars_[top + n], rowBytes * size_t(height - n));
    std::memmove(attrs_[top], attrs_[top + n], rowBytes * size_t(height - n));
    for (int r = bottom - n + 1; r <= bottom; ++r) Erase(r, 0, kColumns - 1);
  } else {
    std::memmove(chars_[top + n], chars_[top], rowBytes * size_t(height - n));
    std::memmove(attrs_[top + n], attrs_[top], rowBytes * size_t(height - n));
    for (int r = top; r < top + n; ++r) Erase(r, 0, kColumns - 1);
  }
}

// Only a cursor on the region's bottom row scrolls. Below the region it stops at the last row of
// the screen and nothing moves. The column stays as it is.
void ScreenModel::LineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_)
    Scroll(top_, bottom_, 1);
  else if (row_ < kRows - 1)
    ++row_;
}

// A character in the last column leaves the cursor there and only notes the wrap, which happens
// when another character comes. So a full line followed by CR LF moves down one row, not two, and
// filling the bottom right cell does not scroll.
void ScreenModel::Print(uint8_t c) {
  if (wrapPending_) {
    column_ = 0;
    LineFeed();
  }
  chars_[row_][column_] = c;
  attrs_[row_][column_] = attr_;
  if (column_ == kColumns - 1)
    wrapPending_ = true;
  else
    ++column_;
}

void ScreenModel::Control(uint8_t c) {
  switch (c) {
    case '\r':
      column_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case 0x0B:
      LineFeed();
      break;
    case '\b':
      wrapPending_ = false;
      if (column_ > 0) --column_;
      break;
    case '\t':
      // On to the next multiple of 8: column 10 goes to 16. Past the last stop MoveTo holds it in
      // the last column.
      MoveTo(row_, (column_ / 8 + 1) * 8);
      break;
    case '\f':  // the kit's clear screen (AVATAR's too); the colour stays
      for (int r = 0; r < kRows; ++r) Erase(r, 0, kColumns - 1);
      MoveTo(0, 0);
      break;
    default:  // the bell and the rest show nothing
      break;
  }
}

// A parameter that is missing, empty (-1) or 0 gives the fallback, so ESC [ A and ESC [ 0 A both
// move one row.
int ScreenModel::Param(int i, int fallback) const { return i < paramCount_ && params_[i] > 0 ? params_[i] : fallback; }

void ScreenModel::Sgr() {
  if (paramCount_ == 0) {
    attr_ = kGrey;
    return;
  }
  for (int i = 0; i < paramCount_; ++i) {
    // An empty parameter counts as 0: ESC [ ; 1 m resets and then sets bright.
    int p = params_[i] < 0 ? 0 : params_[i];
    if (p == 0) {
      attr_ = kGrey;
    } else if (p == 1) {
      attr_ |= 0x08;
    } else if (p == 2 || p == 22) {
      attr_ &= uint8_t(~0x08);
    } else if (p == 5 || p == 6) {
      attr_ |= 0x80;
    } else if (p == 25) {
      attr_ &= uint8_t(~0x80);
    } else if (p == 7) {
      // Swaps the two three-bit colours and leaves bright and blink where they are: 0x1E becomes
      // 0x69.
      attr_ = uint8_t((attr_ & 0x88) | ((attr_ & 7) << 4) | ((attr_ >> 4) & 7));
    } else if (p >= 30 && p <= 37) {
      // The mask keeps the bright bit, so 1;31 and 31;1 both turn grey into 0x0C.
      attr_ = uint8_t((attr_ & 0xF8) | kPcColour[p - 30]);
    } else if (p == 39) {
      attr_ = uint8_t((attr_ & 0xF8) | 7);
    } else if (p >= 40 && p <= 47) {
      attr_ = uint8_t((attr_ & 0x8F) | kPcColour[p - 40] << 4);
    } else if (p == 49) {
      attr_ &= 0x8F;
    } else if (p >= 90 && p <= 97) {
      attr_ = uint8_t((attr_ & 0xF0) | 0x08 | kPcColour[p - 90]);
    } else if (p >= 100 && p <= 107) {
      // Bright backgrounds become the ordinary ones, because the bit above the background colour
      // means blink.
      attr_ = uint8_t((attr_ & 0x8F) | kPcColour[p - 100] << 4);
    }
  }
}

void ScreenModel::EndCsi(uint8_t final) {
  state_ = State::kText;
  if (privateCsi_) return;  // modes such as the cursor's visibility change no cell
  int n = Param(0, 1);
  switch (final) {
    case 'A':
      // A cursor inside the region stops at its top: from row 7 with top_ 5, a move of 4 ends at
      // 5. One that starts above the region goes on to the screen's edge.
      MoveTo(row_ >= top_ && row_ - n < top_ ? top_ : row_ - n, column_);
      break;
    case 'B':
      MoveTo(row_ <= bottom_ && row_ + n > bottom_ ? bottom_ : row_ + n, column_);
      break;
    case 'C':
      MoveTo(row_, column_ + n);
      break;
    case 'D':
      MoveTo(row_, column_ - n);
      break;
    case 'E':
      MoveTo(row_ + n, 0);
      break;
    case 'F':
      MoveTo(row_ - n, 0);
      break;
    case 'G':
      MoveTo(row_, n - 1);
      break;
    case 'd':
      MoveTo(n - 1, column_);
      break;
    case 'H':
    case 'f':
      MoveTo(Param(0, 1) - 1, Param(1, 1) - 1);
      break;
    case 'J': {
      // Read apart from n, whose fallback of 1 would turn a bare ESC [ J into mode 1.
      int mode = paramCount_ > 0 && params_[0] > 0 ? params_[0] : 0;
      if (mode == 0) {
        Erase(row_, column_, kColumns - 1);
        for (int r = row_ + 1; r < kRows; ++r) Erase(r, 0, kColumns - 1);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) Erase(r, 0, kColumns - 1);
        // The cursor's own cell is erased too, as it is in mode 0.
        Erase(row_, 0, column_);
      } else if (mode == 2) {
        // ANSI.SYS also homed the cursor here; a terminal of today does not.
        for (int r = 0; r < kRows; ++r) Erase(r, 0, kColumns - 1);
      }
      break;
    }
    case 'K': {
      int mode = paramCount_ > 0 && params_[0] > 0 ? params_[0] : 0;
      if (mode == 0) Erase(row_, column_, kColumns - 1);
      if (mode == 1) Erase(row_, 0, column_);
      if (mode == 2) Erase(row_, 0, kColumns - 1);
      break;
    }
    case 'L':
      // Inserting lines is a downward scroll of the part from the cursor's row to the region's
      // bottom; outside the region it does nothing.
      if (row_ >= top_ && row_ <= bottom_) Scroll(row_, bottom_, -n);
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) Scroll(row_, bottom_, n);
      break;
    case 'S':
      Scroll(top_, bottom_, n);
      break;
    case 'T':
      Scroll(top_, bottom_, -n);
      break;
    case 'm':
      Sgr();
      break;
    case 's':
      savedRow_ = row_;
      savedColumn_ = column_;
      break;
    case 'u':
      MoveTo(savedRow_, savedColumn_);
      break;
    case 'r': {
      // With no parameters this is the whole screen, so ESC [ r lifts the region. A region of
      // fewer than two rows is ignored, which keeps top_ below bottom_.
      int top = Param(0, 1) - 1, bottom = Param(1, kRows) - 1;
      if (bottom > kRows - 1) bottom = kRows - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        MoveTo(0, 0);
      }
      break;
    }
    default:
      break;
  }
}

void ScreenModel::AvatarCommand() {
  state_ = State::kText;
  switch (avatarCode_) {
    case 1:
      attr_ = args_[0] & 0x7F;  // blink only by its own command
      break;
    case 2:
      attr_ |= 0x80;
      break;
    case 3:
      // These moves go straight to MoveTo, so unlike CSI A and B they do not stop at the scroll
      // region.
      MoveTo(row_ - 1, column_);
      break;
    case 4:
      MoveTo(row_ + 1, column_);
      break;
    case 5:
      MoveTo(row_, column_ - 1);
      break;
    case 6:
      MoveTo(row_, column_ + 1);
      break;
    case 7:
      Erase(row_, column_, kColumns - 1);
      break;
    case 8:
      // Row and column count from 1; a 0 becomes -1 and is clamped to the edge.
      MoveTo(args_[0] - 1, args_[1] - 1);
      break;
    default:
      break;
  }
}

void ScreenModel::Feed(std::string_view bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    uint8_t c = *p++;
    switch (state_) {
      case State::kText:
        if (c >= 32 && c != 127) {
          Print(c);
        } else if (c == kEsc) {
          state_ = State::kEscape;
        } else if (c == kAvatarLead) {
          state_ = State::kAvatar;
        } else if (c == kAvatarRepeat) {
          state_ = State::kRepeat;
          argCount_ = 0;
        } else {
          Control(c);
        }
        break;
      case State::kEscape:
        if (c == '[') {
          state_ = State::kCsi;
          paramCount_ = 0;
          privateCsi_ = false;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::kEscapeIntermediate;  // a character set choice and the like
        } else {
          state_ = State::kText;
          if (c == '7') {
            savedRow_ = row_;
            savedColumn_ = column_;
          } else if (c == '8') {
            MoveTo(savedRow_, savedColumn_);
          } else if (c == 'c') {
            Reset();
          } else if (c == 'D') {
            LineFeed();
          } else if (c == 'E') {
            column_ = 0;
            LineFeed();
          } else if (c == 'M') {
            if (row_ == top_)
              Scroll(top_, bottom_, -1);
            else
              MoveTo(row_ - 1, column_);
          } else if (c == kEsc) {
            state_ = State::kEscape;
          }
        }
        break;
      case State::kEscapeIntermediate:
        // Further intermediates keep the state; any other byte ends the sequence and is swallowed,
        // so the 0 of ESC ( 0 is not printed.
        if (c < 0x20 || c > 0x2F) state_ = State::kText;
        break;
      case State::kCsi:
        if (c >= '0' && c <= '9') {
          // -1 marks a parameter whose digits have not come. ESC [ ; 5 H gives -1 and 5, which is
          // row 1, column 5.
          if (paramCount_ == 0) params_[paramCount_++] = 0;
          int& v = params_[paramCount_ - 1];
          if (v < 0) v = 0;
          // The test before multiplying holds the value to 99999 at most, so a long run of digits
          // cannot overflow.
          if (v < 10000) v = v * 10 + (c - '0');
        } else if (c == ';') {
          if (paramCount_ == 0) params_[paramCount_++] = -1;
          if (paramCount_ < kMaxParams) params_[paramCount_++] = -1;
        } else if (c >= 0x3C && c <= 0x3F) {
          privateCsi_ = true;
        } else if (c >= 0x40 && c <= 0x7E) {
          EndCsi(c);
        } else if (c == kEsc) {
          state_ = State::kEscape;
        } else if (c == kCan || c == kSub) {
          state_ = State::kText;
        } else if (c < 0x20) {
          Control(c);  // a terminal acts on controls inside a sequence
        }
        break;
      case State::kAvatar:
        avatarCode_ = c;
        argCount_ = 0;
        argsWanted_ = c == 1 ? 1 : c == 8 ? 2 : 0;
        // A command without arguments has to run now, since kAvatarArgs acts only once another
        // byte has arrived.
        if (argsWanted_ == 0)
          AvatarCommand();
        else
          state_ = State::kAvatarArgs;
        break;
      case State::kAvatarArgs:
        // Taken as it is: even an ESC here is an argument and starts nothing.
        args_[argCount_++] = c;
        if (argCount_ == argsWanted_) AvatarCommand();
        break;
      case State::kRepeat:
        // First the character, then the count: 0x19 0xC4 0x03 draws three lines' pieces, and a
        // count of 0 draws nothing.
        args_[argCount_++] = c;
        if (argCount_ == 2) {
          state_ = State::kText;
          uint8_t ch = args_[0];
          for (int i = 0; i < args_[1]; ++i) {
            if (ch >= 32 && ch != 127)
              Print(ch);
            else
              Control(ch);
          }
        }
        break;
    }
  }
}

// The result repaints the cells, cursor, region and colour on another terminal. Characters go out
// as stored, not as UTF-8; the saved cursor and a sequence still half read are not carried over.
std::string ScreenModel::Render() const {
  std::string out;
  out.reserve(kRows * (kColumns + 16));
  // The colour is reset before the clear so that the screen is erased in grey on black, which lets
  // the loop skip grey blanks.
  out.append("\033[0m\033[r\033[2J");
  uint8_t current = kGrey;
  for (int r = 0; r < kRows; ++r) {
    int last = kColumns - 1;
    while (last >= 0 && chars_[r][last] == kBlank && attrs_[r][last] == kGrey) --last;
    // Only rows of grey blanks get here; blanks in another colour are visible and have to be sent.
    if (last < 0) continue;
    AppendMove(&out, r, 0);
    for (int c = 0; c <= last; ++c) {
      if (attrs_[r][c] != current) {
        current = attrs_[r][c];
        AppendColour(&out, current);
      }
      out.push_back(char(chars_[r][c]));
    }
  }
  // Setting the region homes the cursor, so it must come before the final move. It also comes
  // after the rows, which are drawn with the whole screen free.
  if (top_ != 0 || bottom_ != kRows - 1) {
    out.append("\033[");
    AppendNumber(&out, top_ + 1);
    out.push_back(';');
    AppendNumber(&out, bottom_ + 1);
    out.push_back('r');
  }
  if (wrapPending_) {
    // The character in the last column again, so the terminal's next one wraps too.
    AppendMove(&out, row_, column_);
    if (attrs_[row_][column_] != current) {
      current = attrs_[row_][column_];
      AppendColour(&out, current);
    }
    out.push_back(char(chars_[row_][column_]));
  } else {
    AppendMove(&out, row_, column_);
  }
  // Last, because drawing the cells left the terminal in the colour of the latest one.
  if (attr_ != current) AppendColour(&out, attr_);
  return out;
}

}  // namespace kit
