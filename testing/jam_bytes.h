// A JAM message base for the tests and benchmarks, put together from the format's
// published offsets (not from the reader's own code), with every header's and
// text's place noted so that a test can damage exactly one field. Standard
// library only.
//
//   testjam::Base base(100);                       // BaseMsgNum 100
//   base.Add({.subfields = {{testjam::kMsgId, "21:1/100 0000002a"}}, .text = "Hi\r"});
//   testjam::PutU32(base.jhr, base.headerAt[0] + testjam::kTxtLen, 99);
//   base.WriteFiles("/tmp/x/ballotra");           // .jhr, .jdt, .jdx
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace testjam {

// The base header (1024 bytes).
constexpr size_t kBaseHeaderBytes = 1024;
constexpr size_t kDateCreated = 4, kModCounter = 8, kActiveMsgs = 12, kBasePasswordCrc = 16, kBaseMsgNum = 20;
// A message header (76 bytes), at its offset in the .jhr.
constexpr size_t kHeaderBytes = 76;
constexpr size_t kRevision = 4, kSubfieldLen = 8, kTimesRead = 12, kMsgIdCrc = 16, kReplyCrc = 20, kDateWritten = 36,
                 kMessageNumber = 48, kAttribute = 52, kTxtOffset = 60, kTxtLen = 64;
// An index entry (8 bytes): ToCRC, then HdrOffset.
constexpr size_t kIndexBytes = 8, kToCrc = 0, kHdrOffset = 4;

// Subfield ids.
constexpr uint16_t kOAddress = 0, kSenderName = 2, kReceiverName = 3, kMsgId = 4, kReplyId = 5, kSubject = 6, kPid = 7,
                   kFtsKludge = 2000, kSeenBy = 2001, kPath = 2002;
// Attribute bits.
constexpr uint32_t kLocal = 0x00000001, kSent = 0x00000010, kTypeEcho = 0x01000000, kDeleted = 0x80000000;

inline void PutU16(std::string& bytes, size_t at, uint16_t v) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = char(v & 0xFF);
  bytes[at + 1] = char(v >> 8);
}
inline void PutU32(std::string& bytes, size_t at, uint32_t v) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return v;
}

struct Subfield {
  uint16_t id;
  std::string data;
};

struct Message {
  uint32_t attributes = kTypeEcho | kSent;
  std::vector<Subfield> subfields;
  std::string text;
};

// A poll-like message as a tosser stores a tossed one.
inline Message Sample(const std::string& serial, const std::string& text = "Best colour?\rRed\rGreen\r") {
  return Message{.subfields = {{kOAddress, "21:1/100"},
                               {kSenderName, "Sam Sysop"},
                               {kReceiverName, "All"},
                               {kSubject, "Poll: Best colour?"},
                               {kMsgId, "21:1/100 " + serial},
                               {kPid, "ballotra 3.2"},
                               {kFtsKludge, "CHRS: CP437 2"},
                               {kFtsKludge, "BALLOTRA: 1 QUESTION 21:1/100#7 3 21:1/100"},
                               {kSeenBy, "1/100 101"},
                               {kPath, "1/100"}},
                 .text = text};
}

class Base {
 public:
  // ActiveMsgs and the CRCs hold junk, as a tosser with bugs leaves them.
  explicit Base(uint32_t baseMsgNum = 1) : jhr(kBaseHeaderBytes, '\0') {
    jhr.replace(0, 4, std::string("JAM\0", 4));
    PutU32(jhr, kDateCreated, 1700000000);
    PutU32(jhr, kModCounter, 4261281155u);
    PutU32(jhr, kActiveMsgs, 4278124162u);
    PutU32(jhr, kBasePasswordCrc, 0xFFFFFFFF);
    PutU32(jhr, kBaseMsgNum, baseMsgNum);
    base_ = baseMsgNum;
  }

  // Appends a message; its index slot is the return value.
  size_t Add(const Message& message) {
    std::string subfields;
    for (const Subfield& s : message.subfields) {
      size_t at = subfields.size();
      PutU16(subfields, at, s.id);
      PutU16(subfields, at + 2, 0);
      PutU32(subfields, at + 4, uint32_t(s.data.size()));
      subfields += s.data;
    }
    const size_t slot = headerAt.size();
    std::string header(kHeaderBytes, '\0');
    header.replace(0, 4, std::string("JAM\0", 4));
    PutU16(header, kRevision, 1);
    PutU32(header, kSubfieldLen, uint32_t(subfields.size()));
    PutU32(header, kMsgIdCrc, 0x12345678);
    PutU32(header, kReplyCrc, 0xFFFFFFFF);
    PutU32(header, kDateWritten, 1700000000);
    PutU32(header, kMessageNumber, base_ + uint32_t(slot));
    PutU32(header, kAttribute, message.attributes);
    PutU32(header, kTxtOffset, uint32_t(jdt.size()));
    PutU32(header, kTxtLen, uint32_t(message.text.size()));
    headerAt.push_back(jhr.size());
    textAt.push_back(jdt.size());
    std::string entry;
    PutU32(entry, kToCrc, 0xCAFEF00D);
    PutU32(entry, kHdrOffset, uint32_t(jhr.size()));
    jdx += entry;
    jhr += header + subfields;
    jdt += message.text;
    return slot;
  }
  // A slot of a removed message: both fields 0xFFFFFFFF.
  size_t AddEmpty() {
    headerAt.push_back(0);
    textAt.push_back(0);
    jdx += std::string(kIndexBytes, '\xFF');
    return headerAt.size() - 1;
  }
  // Where slot's index entry is in the .jdx.
  static size_t IndexAt(size_t slot) { return slot * kIndexBytes; }

  // path without extension; false when a file cannot be written.
  bool WriteFiles(const std::string& path) const {
    const std::pair<const char*, const std::string*> files[] = {{".jhr", &jhr}, {".jdt", &jdt}, {".jdx", &jdx}};
    for (auto [ext, bytes] : files) {
      std::ofstream out(path + ext, std::ios::binary | std::ios::trunc);
      out << *bytes;
      if (!out.flush()) return false;
    }
    return true;
  }

  std::string jhr, jdt, jdx;
  std::vector<size_t> headerAt, textAt;  // by slot; 0 for an empty one

 private:
  uint32_t base_;
};

}  // namespace testjam
