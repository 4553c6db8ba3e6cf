// Type 2+ packets: the 58-byte header of FTS-0001 with the capability word and
// point fields of the 2+ extension, then packed messages, then a zero word.
// Everything little-endian, put at its offset byte by byte.
#include "network/packet.h"

#include <cstdio>

namespace net {

namespace {

constexpr size_t kHeaderSize = 58;
constexpr uint16_t kPacketType = 2;
constexpr uint16_t kPackedMessageType = 2;
constexpr uint8_t kNoProductCode = 0xFE;  // FTSC's code for a program without one of its own
constexpr uint16_t kCapabilityType2Plus = 0x0001;
constexpr size_t kNameField = 35, kSubjectField = 71;
constexpr size_t kOriginLineLength = 79;  // FTS-0004's longest origin line

void Put16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = char(value & 0xFF);
  bytes[offset + 1] = char(value >> 8);
}

void Append16(std::string& bytes, uint16_t value) {
  bytes += char(value & 0xFF);
  bytes += char(value >> 8);
}

struct UtcTime {
  int year, month, day, hour, minute, second;  // month 1..12
};

// Days since 1970-01-01 to a civil date, proleptic Gregorian (H. Hinnant's way),
// so no time zone or C library clock is involved.
UtcTime Utc(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  UtcTime t;
  t.day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  t.year = int(yearOfEra + era * 400 + (t.month <= 2));
  t.hour = int(rest / 3600);
  t.minute = int(rest / 60 % 60);
  t.second = int(rest % 60);
  return t;
}

// The bytes of a text up to max, without NUL (it would end the field early) and,
// in a line of the text, without CR (it would end the line).
std::string Field(std::string_view text, size_t max, bool inLine) {
  std::string out;
  for (char c : text) {
    if (out.size() == max) break;
    if (c == '\0' || (inLine && (c == '\r' || c == '\n'))) continue;
    out += c;
  }
  return out;
}

void AppendNulEnded(std::string& bytes, std::string_view text) {
  bytes.append(text);
  bytes += '\0';
}

std::string DateTime(int64_t seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const UtcTime t = Utc(seconds);
  char text[24];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, kMonths[(t.month - 1) % 12],
                t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

}  // namespace

std::string BuildPacket(const Address& board, int64_t now, const std::vector<EchoMessage>& messages) {
  std::string bytes(kHeaderSize, '\0');
  const UtcTime t = Utc(now);
  Put16(bytes, 0, board.node);  // origin node
  Put16(bytes, 2, board.node);  // destination node
  Put16(bytes, 4, uint16_t(t.year));
  Put16(bytes, 6, uint16_t(t.month - 1));  // 0..11
  Put16(bytes, 8, uint16_t(t.day));
  Put16(bytes, 10, uint16_t(t.hour));
  Put16(bytes, 12, uint16_t(t.minute));
  Put16(bytes, 14, uint16_t(t.second));
  Put16(bytes, 16, 0);  // baud
  Put16(bytes, 18, kPacketType);
  Put16(bytes, 20, board.net);  // origin net
  Put16(bytes, 22, board.net);  // destination net
  bytes[24] = char(kNoProductCode);
  // 25: revision; 26..33: the password, empty.
  Put16(bytes, 34, board.zone);  // origin zone, where type 2 readers look
  Put16(bytes, 36, board.zone);  // destination zone
  // 38: the auxiliary net, 0: the point is given below, the net above is real.
  Put16(bytes, 40, uint16_t(kCapabilityType2Plus << 8 | kCapabilityType2Plus >> 8));  // the byte-swapped copy
  // 42: product code, high byte; 43: minor revision.
  Put16(bytes, 44, kCapabilityType2Plus);
  Put16(bytes, 46, board.zone);
  Put16(bytes, 48, board.zone);
  Put16(bytes, 50, board.point);
  Put16(bytes, 52, board.point);
  // 54..57: product data.

  const std::string address = FormatAddress(board);
  for (const EchoMessage& message : messages) {
    Append16(bytes, kPackedMessageType);
    Append16(bytes, board.node);  // origin node
    Append16(bytes, board.node);  // destination node
    Append16(bytes, board.net);   // origin net
    Append16(bytes, board.net);   // destination net
    Append16(bytes, 0);           // attribute
    Append16(bytes, 0);           // cost
    AppendNulEnded(bytes, DateTime(message.written));
    AppendNulEnded(bytes, Field(message.to, kNameField, true));
    AppendNulEnded(bytes, Field(message.from, kNameField, true));
    AppendNulEnded(bytes, Field(message.subject, kSubjectField, true));

    std::string text = "AREA:" + Field(message.area, SIZE_MAX, true) + "\r";
    for (const std::string& kludge : message.kludges) text += "\x01" + Field(kludge, SIZE_MAX, true) + "\r";
    text += Field(message.body, SIZE_MAX, false);
    if (!text.empty() && text.back() != '\r') text += '\r';
    text += "--- ballotra\r";
    // The origin's text is cut so that the line keeps to its length with the address.
    const std::string tail = " (" + address + ")";
    const std::string head = " * Origin: ";
    const size_t room =
        kOriginLineLength > head.size() + tail.size() ? kOriginLineLength - head.size() - tail.size() : 0;
    text += head + Field(message.origin, room, true) + tail + "\r";
    AppendNulEnded(bytes, text);
  }
  Append16(bytes, 0);
  return bytes;
}

std::string PacketName(const Address& board, int64_t nowMs, uint32_t sequence) {
  // The millisecond and up to 1024 packets in it, with the board folded over them:
  // names repeat only after 2^22 ms (70 minutes) at the same sequence number.
  uint32_t boardBits = uint32_t(board.zone) * 0x9E3779B1u ^ uint32_t(board.net) * 0x85EBCA77u ^
                       uint32_t(board.node) * 0xC2B2AE3Du ^ uint32_t(board.point) * 0x27D4EB2Fu;
  uint32_t value = (uint32_t(uint64_t(nowMs) << 10) | (sequence & 1023)) ^ boardBits;
  char name[16];
  std::snprintf(name, sizeof name, "%08x.pkt", value);
  return name;
}

}  // namespace net
