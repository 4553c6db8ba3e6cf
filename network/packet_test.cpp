// Packets read back at the offsets FTS-0001 and its type 2+ extension publish, by
// a reader of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "network/packet.h"

namespace {

using net::Address;
using net::EchoMessage;

uint16_t U16(const std::string& bytes, size_t offset) {
  return uint16_t(uint8_t(bytes.at(offset)) | uint8_t(bytes.at(offset + 1)) << 8);
}

// A NUL-ended field at *offset, which moves past its NUL.
std::string NulEnded(const std::string& bytes, size_t* offset) {
  size_t end = bytes.find('\0', *offset);
  EXPECT_NE(end, std::string::npos);
  std::string field = bytes.substr(*offset, end - *offset);
  *offset = end + 1;
  return field;
}

struct PackedMessage {
  uint16_t type, origNode, destNode, origNet, destNet, attribute, cost;
  std::string dateTime, to, from, subject, text;
};

PackedMessage ReadMessage(const std::string& bytes, size_t* offset) {
  PackedMessage m;
  const size_t at = *offset;
  m.type = U16(bytes, at);
  m.origNode = U16(bytes, at + 2);
  m.destNode = U16(bytes, at + 4);
  m.origNet = U16(bytes, at + 6);
  m.destNet = U16(bytes, at + 8);
  m.attribute = U16(bytes, at + 10);
  m.cost = U16(bytes, at + 12);
  m.dateTime = bytes.substr(at + 14, 20);  // 19 characters and a NUL, fixed
  *offset = at + 34;
  m.to = NulEnded(bytes, offset);
  m.from = NulEnded(bytes, offset);
  m.subject = NulEnded(bytes, offset);
  m.text = NulEnded(bytes, offset);
  return m;
}

EchoMessage Sample() {
  EchoMessage m;
  m.area = "BALLOTRA";
  m.from = "Ballotra";
  m.to = "All";
  m.subject = "Poll: Best editor?";
  m.written = 1700000000;  // 2023-11-14 22:13:20 UTC
  m.kludges = {"MSGID: 21:1/100 0badcafe", "PID: ballotra 3.2", "CHRS: CP437 2", "TZUTC: 0000",
               "BALLOTRA: 1 DELETE 21:1/100#7 3 21:1/100"};
  m.body = "Question: Best editor?\r\r  1. vi\r";
  m.origin = "Alpha BBS";
  return m;
}

TEST(Packet, TheHeaderIsAtItsPublishedOffsets) {
  struct Case {
    Address board;
    int64_t now;
    uint16_t year, month, day, hour, minute, second;  // month 0..11 as the header keeps it
  };
  const Case cases[] = {
      {{21, 1, 100, 0}, 1700000000, 2023, 10, 14, 22, 13, 20},
      {{2, 5020, 1, 3}, 1709164805, 2024, 1, 29, 0, 0, 5},  // a leap day, a point
      {{65535, 65535, 65535, 65535}, 946684799, 1999, 11, 31, 23, 59, 59},
      {{1, 1, 0, 0}, 0, 1970, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(net::FormatAddress(c.board));
    const std::string p = net::BuildPacket(c.board, c.now, {});
    ASSERT_EQ(p.size(), 58u + 2);
    EXPECT_EQ(U16(p, 0), c.board.node);  // origin node
    EXPECT_EQ(U16(p, 2), c.board.node);  // destination node: the board's own
    EXPECT_EQ(U16(p, 4), c.year);
    EXPECT_EQ(U16(p, 6), c.month);
    EXPECT_EQ(U16(p, 8), c.day);
    EXPECT_EQ(U16(p, 10), c.hour);
    EXPECT_EQ(U16(p, 12), c.minute);
    EXPECT_EQ(U16(p, 14), c.second);
    EXPECT_EQ(U16(p, 16), 0);  // baud
    EXPECT_EQ(U16(p, 18), 2);  // packet type
    EXPECT_EQ(U16(p, 20), c.board.net);
    EXPECT_EQ(U16(p, 22), c.board.net);
    EXPECT_EQ(uint8_t(p[24]), 0xFE);                   // no product code of its own
    EXPECT_EQ(p.substr(26, 8), std::string(8, '\0'));  // no password
    EXPECT_EQ(U16(p, 34), c.board.zone);
    EXPECT_EQ(U16(p, 36), c.board.zone);
    EXPECT_EQ(U16(p, 38), 0);         // auxiliary net: the net above is real
    EXPECT_EQ(uint8_t(p[40]), 0x00);  // the capability word's byte-swapped copy
    EXPECT_EQ(uint8_t(p[41]), 0x01);
    EXPECT_EQ(uint8_t(p[44]), 0x01);  // the capability word: type 2+
    EXPECT_EQ(uint8_t(p[45]), 0x00);
    EXPECT_EQ(U16(p, 46), c.board.zone);
    EXPECT_EQ(U16(p, 48), c.board.zone);
    EXPECT_EQ(U16(p, 50), c.board.point);
    EXPECT_EQ(U16(p, 52), c.board.point);
    EXPECT_EQ(U16(p, 58), 0);  // the end: no message
  }
}

TEST(Packet, EachMessageIsPackedWithItsTextAndThePacketEnds) {
  EchoMessage second = Sample();
  second.written = 1709164805;
  second.subject = "Votes: Best editor?";
  second.kludges = {"MSGID: 21:1/100 12345678"};
  second.body = "No line end at the end";
  const Address board{21, 1, 100, 0};
  const std::string p = net::BuildPacket(board, 1700000000, {Sample(), second});

  size_t offset = 58;
  PackedMessage m = ReadMessage(p, &offset);
  EXPECT_EQ(m.type, 2);
  EXPECT_EQ(m.origNode, 100);
  EXPECT_EQ(m.destNode, 100);
  EXPECT_EQ(m.origNet, 1);
  EXPECT_EQ(m.destNet, 1);
  EXPECT_EQ(m.attribute, 0);
  EXPECT_EQ(m.cost, 0);
  EXPECT_EQ(m.dateTime, std::string("14 Nov 23  22:13:20\0", 20));
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.from, "Ballotra");
  EXPECT_EQ(m.subject, "Poll: Best editor?");
  EXPECT_EQ(m.text,
            "AREA:BALLOTRA\r"
            "\x01MSGID: 21:1/100 0badcafe\r"
            "\x01PID: ballotra 3.2\r"
            "\x01"
            "CHRS: CP437 2\r"
            "\x01TZUTC: 0000\r"
            "\x01"
            "BALLOTRA: 1 DELETE 21:1/100#7 3 21:1/100\r"
            "Question: Best editor?\r\r  1. vi\r"
            "--- ballotra\r"
            " * Origin: Alpha BBS (21:1/100)\r");

  m = ReadMessage(p, &offset);
  EXPECT_EQ(m.dateTime, std::string("29 Feb 24  00:00:05\0", 20));
  EXPECT_EQ(m.subject, "Votes: Best editor?");
  EXPECT_EQ(m.text,
            "AREA:BALLOTRA\r\x01MSGID: 21:1/100 12345678\rNo line end at the end\r--- ballotra\r"
            " * Origin: Alpha BBS (21:1/100)\r");
  EXPECT_EQ(U16(p, offset), 0);
  EXPECT_EQ(offset + 2, p.size());
}

TEST(Packet, FieldsKeepToTheirLengthsAndNoByteEndsOneEarly) {
  EchoMessage m = Sample();
  m.from = std::string(40, 'F');
  m.to = std::string("A\0ll", 4);
  m.subject = std::string(80, 'S');
  m.kludges = {"MSGID: 21:1/100 0badcafe\r\x01PID: forged"};
  m.body = std::string("one\0two\r", 8);
  m.origin = std::string(100, 'O');
  const Address board{2, 5020, 1, 3};
  const std::string p = net::BuildPacket(board, 0, {m});
  size_t offset = 58;
  PackedMessage back = ReadMessage(p, &offset);
  EXPECT_EQ(back.from, std::string(35, 'F'));
  EXPECT_EQ(back.to, "All");
  EXPECT_EQ(back.subject, std::string(71, 'S'));
  const std::string origin = " * Origin: " + std::string(55, 'O') + " (2:5020/1.3)\r";
  ASSERT_EQ(origin.size(), 79u + 1);
  EXPECT_EQ(back.text, "AREA:BALLOTRA\r\x01MSGID: 21:1/100 0badcafe\x01PID: forged\ronetwo\r--- ballotra\r" + origin);
  EXPECT_EQ(offset + 2, p.size());
}

TEST(Packet, NamesAreWhatTheTosserTakesAndDoNotRepeat) {
  const Address board{21, 1, 100, 0};
  std::set<std::string> names;
  for (int64_t ms : {int64_t(1700000000000), int64_t(1700000000001), int64_t(1700000000000) + (1 << 22) - 1})
    for (uint32_t sequence = 0; sequence < 1024; ++sequence) {
      const std::string name = net::PacketName(board, ms, sequence);
      ASSERT_EQ(name.size(), 12u);
      EXPECT_TRUE(name.ends_with(".pkt"));
      for (char c : name.substr(0, 8)) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
      EXPECT_TRUE(names.insert(name).second) << name;
    }
  EXPECT_EQ(net::PacketName(board, 5, 1), net::PacketName(board, 5, 1));
  EXPECT_NE(net::PacketName(board, 5, 1), net::PacketName(Address{21, 1, 101, 0}, 5, 1));
}

}  // namespace
