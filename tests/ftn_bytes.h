// The FTN files of the tests, from their published layouts and never from the
// program's own code: the area's JAM base as the tosser stores messages in it
// (laid out by testing/jam_bytes.h), and type 2+ packets read back by offsets
// (what the tosser is handed). Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/jam_bytes.h"

namespace ftn {

inline uint16_t U16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
inline uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A message as the tosser stores it in the area's JAM base, by its fields.
struct JamMessage {
  std::string origin = "21:1/200";  // OADDRESS
  std::string from = "Other Board", to = "All", subject = "Poll";
  std::string msgid, pid;
  std::vector<std::string> kludges;  // FTSKLUDGE, without ^A
  std::string text;                  // CR line ends
  uint32_t attributes = testjam::kTypeEcho | testjam::kSent;

  // Its subfields in the order a tosser writes them, SEEN-BY and PATH behind.
  testjam::Message Jam() const {
    testjam::Message m{.attributes = attributes, .subfields = {}, .text = text};
    m.subfields = {{testjam::kOAddress, origin},
                   {testjam::kSenderName, from},
                   {testjam::kReceiverName, to},
                   {testjam::kSubject, subject}};
    if (!msgid.empty()) m.subfields.push_back({testjam::kMsgId, msgid});
    if (!pid.empty()) m.subfields.push_back({testjam::kPid, pid});
    for (const std::string& k : kludges) m.subfields.push_back({testjam::kFtsKludge, k});
    m.subfields.push_back({testjam::kSeenBy, "1/100 200"});
    m.subfields.push_back({testjam::kPath, "1/200"});
    return m;
  }
};

// The area's JAM base on disk (testing/jam_bytes.h lays it out), written anew
// after every append as a tosser leaves it between tosses.
class JamBase {
 public:
  explicit JamBase(std::string path, uint32_t baseNumber = 1) : path_(std::move(path)), jam_(baseNumber) { Write(); }
  const std::string& Base() const { return path_; }

  // Appends the message; its number.
  uint32_t Add(const JamMessage& m) { return AddAll({m}); }
  // Appends the messages with one write of the files; the first one's number.
  uint32_t AddAll(const std::vector<JamMessage>& messages) {
    const uint32_t first = testjam::GetU32(jam_.jhr, testjam::kBaseMsgNum) + uint32_t(jam_.headerAt.size());
    for (const JamMessage& m : messages) jam_.Add(m.Jam());
    Write();
    return first;
  }

 private:
  void Write() const {
    if (!jam_.WriteFiles(path_)) throw std::runtime_error("cannot write the JAM base " + path_);
  }

  std::string path_;
  testjam::Base jam_;
};

// A type 2+ packet read by offsets: the 58-byte header, then packed messages.
struct PacketMessage {
  uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attributes = 0;
  std::string dateTime, to, from, subject;
  std::string area;                  // the AREA line's tag
  std::vector<std::string> kludges;  // ^A lines without ^A
  std::string body;                  // the lines between the kludges and the tear line, CR ended
  std::string tear, origin;          // the tear line and the Origin line
};
struct Packet {
  uint16_t origZone = 0, origNet = 0, origNode = 0, origPoint = 0;
  uint16_t destZone = 0, destNet = 0, destNode = 0;
  uint16_t year = 0, type = 0, capWord = 0, capValid = 0;
  std::vector<PacketMessage> messages;
  bool endsWithZero = false;  // two NULs after the last message, nothing behind
};

inline std::optional<std::string> CString(const std::string& b, size_t* at, size_t most) {
  size_t end = b.find('\0', *at);
  if (end == std::string::npos || end - *at > most) return std::nullopt;
  std::string s = b.substr(*at, end - *at);
  *at = end + 1;
  return s;
}

// nullopt when the bytes are no packet of this layout.
inline std::optional<Packet> ParsePacket(const std::string& b) {
  if (b.size() < 60) return std::nullopt;
  Packet p;
  p.origNode = U16(b, 0);
  p.destNode = U16(b, 2);
  p.year = U16(b, 4);
  p.type = U16(b, 18);
  p.origNet = U16(b, 20);
  p.destNet = U16(b, 22);
  p.capValid = U16(b, 40);
  p.capWord = U16(b, 44);
  p.origZone = U16(b, 46);
  p.destZone = U16(b, 48);
  p.origPoint = U16(b, 50);
  size_t at = 58;
  while (at + 2 <= b.size()) {
    uint16_t kind = U16(b, at);
    if (kind == 0) {
      p.endsWithZero = at + 2 == b.size();
      return p;
    }
    if (kind != 2 || at + 14 > b.size()) return std::nullopt;
    PacketMessage m;
    m.origNode = U16(b, at + 2);
    m.destNode = U16(b, at + 4);
    m.origNet = U16(b, at + 6);
    m.destNet = U16(b, at + 8);
    m.attributes = U16(b, at + 10);
    at += 14;
    auto date = CString(b, &at, 19), to = date ? CString(b, &at, 35) : std::nullopt,
         from = to ? CString(b, &at, 35) : std::nullopt, subject = from ? CString(b, &at, 71) : std::nullopt,
         text = subject ? CString(b, &at, 1 << 20) : std::nullopt;
    if (!text) return std::nullopt;
    m.dateTime = *date;
    m.to = *to;
    m.from = *from;
    m.subject = *subject;
    size_t start = 0;
    bool inBody = false;
    while (start < text->size()) {
      size_t end = text->find('\r', start);
      if (end == std::string::npos) end = text->size();
      std::string line = text->substr(start, end - start);
      start = end + 1;
      if (!inBody && line.starts_with("AREA:")) {
        m.area = line.substr(5);
      } else if (!line.empty() && line[0] == '\x01') {
        m.kludges.push_back(line.substr(1));
      } else if (line.starts_with("--- ")) {
        m.tear = line;
      } else if (line.starts_with(" * Origin: ")) {
        m.origin = line;
      } else {
        inBody = true;
        m.body += line + "\r";
      }
    }
    p.messages.push_back(m);
  }
  return std::nullopt;
}

// The kludge that starts with prefix, without it; empty when none.
inline std::string Kludge(const PacketMessage& m, const std::string& prefix) {
  for (const std::string& k : m.kludges)
    if (k.starts_with(prefix)) return k.substr(prefix.size());
  return "";
}

// What the tosser stores of a packet's message: MSGID and PID in their own
// subfields, the other kludges as FTSKLUDGE, the text without them.
inline JamMessage Tossed(const PacketMessage& m, const std::string& originAddress) {
  JamMessage j;
  j.origin = originAddress;
  j.from = m.from;
  j.to = m.to;
  j.subject = m.subject;
  for (const std::string& k : m.kludges) {
    if (k.starts_with("MSGID: "))
      j.msgid = k.substr(7);
    else if (k.starts_with("PID: "))
      j.pid = k.substr(5);
    else
      j.kludges.push_back(k);
  }
  j.text = m.body + m.tear + "\r" + m.origin + "\r";
  return j;
}

}  // namespace ftn
