// BALLOTRA.NET as the text its format describes, put together by the tests rather
// than by the door's writer, so that a reader's mistake shows as a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nettext {

// A text field: the bytes in upper-case hex, "-" when empty.
inline std::string Hex(const std::string& text) {
  if (text.empty()) return "-";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Fifteen numbers, the ones given first and zeros after them.
inline std::string Fifteen(const std::vector<uint16_t>& votes) {
  std::string out;
  for (size_t i = 0; i < 15; ++i) out += " " + std::to_string(i < votes.size() ? votes[i] : 0);
  return out;
}

struct Tally {
  std::string board;
  uint16_t voters = 0;
  std::vector<uint16_t> votes;
};

// A live network question at record, posted on origin, one-line answers.
struct Shared {
  std::string gid, origin, originName;
  int record = 0;
  uint32_t epoch = 0;
  std::string text;
  std::vector<std::string> lines;
  std::vector<Tally> tallies;  // other boards' latest at epoch

  std::string Lines() const {
    std::string out = "question " + gid + " " + origin + " " + std::to_string(record) + " live 1 " +
                      std::to_string(epoch) + " 0 0 0\n";
    out += "content " + gid + " 16 " + std::to_string(lines.size()) + " 1700000000 " + Hex(text) + " " +
           Hex("Some One") + " " + Hex(originName);
    for (size_t i = 0; i < 15; ++i) out += " " + Hex(i < lines.size() ? lines[i] : "");
    out += "\n";
    for (const Tally& t : tallies)
      out += "tally " + gid + " " + t.board + " 1 " + std::to_string(epoch) + " " + std::to_string(t.voters) +
             Fifteen(t.votes) + "\n";
    return out;
  }
};

// The whole file of board, whose next serial is serial.
inline std::string File(const std::string& board, uint32_t serial, const std::vector<Shared>& questions) {
  std::string out = "BALLOTRA.NET 1\nboard " + board + "\nserial " + std::to_string(serial) + "\n";
  for (const Shared& q : questions) out += q.Lines();
  return out + "end\n";
}

}  // namespace nettext
