// Question and user records for the tests, put together from their published
// offsets (not from the door's own structs or encoder), so a wrong offset shows as
// a failure. Standard library only: the in-process tests and the end-to-end tests,
// which do not link the door, share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testrec {

constexpr size_t kQuestionBytes = 610, kUserBytes = 836;

// Flags bits as published.
constexpr uint8_t kAdd = 0x01, kMulti = 0x02, kDel = 0x04, kAnon = 0x08, kOneLine = 0x10, kKeep = 0x20, kAdds = 0x40,
                  kForced = 0x80;
// The answer set's mark of an added answer.
constexpr uint16_t kMark = 0x8000;

// A question record; by default a sample with three one-line answers and votes
// (BlankQuestion below starts from every field empty or zero). Tests name the
// fields they care about with designated initializers:
//   testrec::Question{.text = "Tea?", .creator = "Jane Doe"}.Bytes()
struct Question {
  std::string text = "Best colour?";
  std::vector<std::string> lines{"Red", "Green", "Blue"};  // AnswerLines by line index
  int answerCount = 3;
  std::vector<uint16_t> votes{4, 2, 1};
  uint16_t voters = 7;
  uint8_t flags = kOneLine;
  std::string creator = "Sam Sysop";
  int32_t created = 1700000000;
  // Bytes laid over the record last, each string at its offset: junk behind a
  // NUL, say, that must come back unchanged.
  std::vector<std::pair<size_t, std::string>> raw{};

  // Texts are copied whole, bytes behind a NUL in them included.
  std::string Bytes() const {
    std::string b(kQuestionBytes, '\0');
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
    for (const auto& [offset, bytes] : raw) b.replace(offset, bytes.size(), bytes);
    return b;
  }
};

// The same fields as Question, each empty or zero unless named:
//   testrec::BlankQuestion{.text = "Vote", .flags = testrec::kDel}.Bytes()
struct BlankQuestion {
  std::string text = "";
  std::vector<std::string> lines{};
  int answerCount = 0;
  std::vector<uint16_t> votes{};
  uint16_t voters = 0;
  uint8_t flags = 0;
  std::string creator = "";
  int32_t created = 0;
  std::vector<std::pair<size_t, std::string>> raw{};

  operator Question() const { return {text, lines, answerCount, votes, voters, flags, creator, created, raw}; }
  std::string Bytes() const { return Question(*this).Bytes(); }
};
// A field added to one and not the other would silently take Question's sample.
static_assert(sizeof(BlankQuestion) == sizeof(Question));

// A user record: the name, and answer set `set` for each question q listed.
inline std::string UserBytes(const std::string& name, const std::vector<std::pair<int, uint16_t>>& sets = {}) {
  std::string b(kUserBytes, '\0');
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

// The answer set for question q in a user record.
inline uint16_t AnswerSetAt(const std::string& user, int q) { return U16At(user, 36 + 2 * size_t(q)); }

}  // namespace testrec
