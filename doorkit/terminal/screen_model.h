// A model of the console's screen: 80 by 25 cells of a code page 437 character and
// a PC attribute, kept up to date from the bytes the console is sent (ANSI cursor
// moves, erases, colours and a scroll region; the simple AVATAR codes; CP437 text),
// so that a sysop who attaches later is shown the screen as it is now. It behaves
// as the sysop's terminal does (a character in the last column leaves the wrap for
// the next one), since it stands in for what that terminal would show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

class ScreenModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenModel() { Reset(); }
  void Reset();  // blank, grey on black, cursor home, no scroll region

  // Follows the bytes; a sequence cut between two calls goes on in the next.
  void Feed(std::string_view bytes);

  // The whole screen as a redraw for a terminal that shows anything: reset, clear,
  // every row that holds more than blanks, then the scroll region, colour and
  // cursor as they are. CP437 bytes with ANSI sequences.
  std::string Render() const;

  uint8_t CharAt(int row, int column) const { return chars_[row][column]; }
  uint8_t AttributeAt(int row, int column) const { return attrs_[row][column]; }
  std::string RowText(int row) const;  // the characters, trailing blanks cut
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  uint8_t Attribute() const { return attr_; }

 private:
  enum class State : uint8_t { kText, kEscape, kEscapeIntermediate, kCsi, kAvatar, kAvatarArgs, kRepeat };

  void Print(uint8_t c);
  void LineFeed();
  void Scroll(int top, int bottom, int lines);  // lines > 0 up, < 0 down
  void Erase(int row, int fromColumn, int toColumn);
  void Control(uint8_t c);
  void EndCsi(uint8_t final);
  void Sgr();
  void AvatarCommand();
  void MoveTo(int row, int column);
  int Param(int i, int fallback) const;

  uint8_t chars_[kRows][kColumns];
  uint8_t attrs_[kRows][kColumns];
  int row_ = 0, column_ = 0;
  bool wrapPending_ = false;
  uint8_t attr_ = 0x07;
  int top_ = 0, bottom_ = kRows - 1;  // the scroll region
  int savedRow_ = 0, savedColumn_ = 0;

  State state_ = State::kText;
  static constexpr int kMaxParams = 16;
  int params_[kMaxParams];
  int paramCount_ = 0;
  bool privateCsi_ = false;
  uint8_t avatarCode_ = 0;
  uint8_t args_[2];
  int argCount_ = 0, argsWanted_ = 0;
};

}  // namespace kit
