// Drop files of one made-up caller in every published layout, for the in-process
// and the end-to-end tests: Jane Doe, alias Jaydee, security 50, 45 minutes left,
// ANSI, node 2, remote on COM1 at 38400, 24 rows. Text files are lists of lines;
// EXITINFO.BBS images are put together byte by byte from the published offsets,
// never from the door's own reader. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testdrop {

using Lines = std::vector<std::string>;

inline std::string Join(const Lines& lines, const char* ending = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + ending;
  return text;
}

inline Lines Cut(Lines lines, size_t count) {
  lines.resize(count);
  return lines;
}

// Line number (from 1) set to value.
inline Lines With(Lines lines, size_t number, const std::string& value) {
  if (lines.size() < number) lines.resize(number);
  lines[number - 1] = value;
  return lines;
}

// clang-format off
inline Lines DorInfo() {
  return {"EXAMPLE BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "DOE", "SPRINGFIELD, USA",
          "1", "50", "45", "-1"};
}

inline Lines ChainTxt() {
  return {"7", "Jaydee", "Jane Doe", "", "44", "F", "0.00", "03/13/24", "80", "24", "50", "0", "0", "1", "1",
          "2700.00", "C:\\BBS\\GFILES\\", "C:\\BBS\\DATA\\", "NODE2.LOG", "38400", "1", "Example BBS",
          "Sam Sysop", "70200", "900", "0", "0", "120", "3", "8N1", "38400"};
}

// Line 3 is the password.
inline Lines SfDoors() {
  return {"7", "Jane Doe", "HUSH8PW", "Jane", "38400", "1", "45", "71100", "C:\\BBS\\", "TRUE", "50", "0", "3",
          "60", "70200", "0", "FALSE", "FALSE", "FALSE", "38400", "TRUE", "1", "1", "2", "20", "0", "1048576",
          "0", "0", "120", "555-555-0100", "Springfield, USA"};
}

// Line 7 is the password. Baud code 4 is 19200, the highest rate with a standard code.
inline Lines CallInfo() {
  return {"Jane Doe", "4", "Springfield, USA", "50", "45", "COLOR", "HUSH8PW", "7", "15", "19:45",
          "19:45 03/14/24", "ABCD", "0", "20", "0", "1024", "555-555-0100", "03/13/24 20:15", "NOVICE", "All",
          "03/13/24", "12", "24", "0", "0", "3", "8", "REMOTE", "COM1", "01/01/80", "19200", "FALSE",
          "Normal Connection", "03/14/24 19:45", "2", "0"};
}

// Line 14 is the password.
inline Lines DoorSys() {
  return {"COM1:", "38400", "8", "2", "38400", "Y", "N", "N", "N", "Jane Doe", "Springfield, USA",
          "555-555-0100", "555-555-0100", "HUSH8PW", "50", "12", "03/13/24", "2700", "45", "GR", "24",
          "N", "1", "1", "12/31/99", "7", "Z", "0", "3", "0", "1024", "01/01/80", "C:\\BBS\\DATA\\",
          "C:\\BBS\\GEN\\", "Sam Sysop", "Jaydee", "00:00", "Y", "N", "Y", "7", "0", "03/13/24", "19:30",
          "20:15", "99", "0", "0", "120", "", "0", "4"};
}
// clang-format on

// EXITINFO.BBS. Every byte not set below is 0xEE, bytes behind string lengths
// included, so a reader that reads past a length or a write-back that touches a
// byte it should not shows.
enum class ExitLayout { kRa2, kRa1, kQuick };

constexpr size_t kRa2Size = 2363, kRa1Size = 1868;

inline void PutWord(std::string& b, size_t offset, uint16_t value) {
  b[offset] = char(value & 0xFF);
  b[offset + 1] = char(value >> 8);
}

inline uint16_t WordAt(const std::string& b, size_t offset) {
  return uint16_t(uint8_t(b[offset]) | uint8_t(b[offset + 1]) << 8);
}

// A length byte, then the text; the rest of the field stays as it was.
inline void PutString(std::string& b, size_t offset, const std::string& text) {
  b[offset] = char(text.size());
  b.replace(offset + 1, text.size(), text);
}

struct ExitOffsets {
  size_t security, timeLimit, alias, attribute, rows;  // alias 0: none in the layout
};

inline ExitOffsets OffsetsOf(ExitLayout layout) {
  switch (layout) {
    case ExitLayout::kRa2:
      return {691, 1293, 507, 675, 723};
    case ExitLayout::kRa1:
      return {373, 435, 929, 360, 389};
    case ExitLayout::kQuick:
      break;
  }
  return {373, 435, 0, 360, 389};
}

// The sample caller; a QuickBBS image is `quickSize` bytes (702 by default, the
// older image with ANSI_Capable at 701 as its last byte).
inline std::string ExitInfo(ExitLayout layout, size_t quickSize = 702) {
  size_t size = layout == ExitLayout::kRa2 ? kRa2Size : layout == ExitLayout::kRa1 ? kRa1Size : quickSize;
  std::string b(size, '\xEE');
  ExitOffsets at = OffsetsOf(layout);
  PutWord(b, 0, 38400);
  PutString(b, 241, "Jane Doe");
  if (at.alias != 0) PutString(b, at.alias, "Jaydee");
  PutWord(b, at.security, 50);
  PutWord(b, at.timeLimit, 45);
  PutWord(b, at.rows, 24);
  b[at.attribute] = '\x08';  // ANSI, nothing else
  if (layout == ExitLayout::kRa2) {
    PutWord(b, 721, 15);  // minutes used today
    b[676] = 0;           // no AVATAR
    b[2275] = 0;
    b[2276] = 0;  // no RIP
  }
  if (layout == ExitLayout::kQuick) {
    PutWord(b, 387, 15);
    b[360] = 0;  // this writer says ANSI at 701 only
    if (size > 650) PutWord(b, 648, 24);
    if (size > 701) b[701] = 1;
    if (size > 703) b[703] = 0;
  }
  return b;
}

}  // namespace testdrop
