// Question and user records for the tests, put together from their published
// offsets (not from the door's own encoder), so a wrong offset shows as a failure.
// Standard library only: the in-process tests and the end-to-end tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace votetest {

// Flags bits as published.
constexpr uint8_t kAdd = 0x01, kMulti = 0x02, kDel = 0x04, kOneLine = 0x10, kAdds = 0x40, kForced = 0x80;
constexpr uint16_t kMark = 0x8000;

struct Question {
  std::string text = "Best colour?";
  std::vector<std::string> lines{"Red", "Green", "Blue"};  // AnswerLines by line index
  int answerCount = 3;
  std::vector<uint16_t> votes{4, 2, 1};
  uint16_t voters = 7;
  uint8_t flags = kOneLine;
  std::string creator = "Sam Sysop";
  int32_t created = 1700000000;

  std::string Bytes() const {
    std::string b(610, '\0');
    b.replace(0, text.size(), text);
    for (size_t k = 0; k < lines.size(); ++k) b.replace(71 + 31 * k, lines[k].size(), lines[k]);
    b[536] = char(answerCount);
    for (size_t i = 0; i < votes.size(); ++i) {
      b[537 + 2 * i] = char(votes[i] & 0xFF);
      b[538 + 2 * i] = char(votes[i] >> 8);
    }
    b[567] = char(voters & 0xFF);
    b[568] = char(voters >> 8);
    b[569] = char(flags);
    b.replace(570, creator.size(), creator);
    for (int i = 0; i < 4; ++i) b[606 + i] = char(uint32_t(created) >> (8 * i));
    return b;
  }
};

inline std::string UserBytes(const std::string& name, const std::vector<std::pair<int, uint16_t>>& sets) {
  std::string b(836, '\0');
  b.replace(0, name.size(), name);
  for (auto [q, set] : sets) {
    b[36 + 2 * q] = char(set & 0xFF);
    b[37 + 2 * q] = char(set >> 8);
  }
  return b;
}

inline uint16_t U16At(const std::string& b, size_t offset) {
  return uint16_t(uint8_t(b[offset]) | uint8_t(b[offset + 1]) << 8);
}

}  // namespace votetest
