// Arbitrary kludge lines as a stored poll message: the parser must not crash, and
// whatever it takes must be within the record's bounds, free of control bytes, and
// come back the same from its own lines (signed too).
//
// Input: a first byte whose low bit says whether a key is set, then the lines,
// each ended by LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "network/message.h"
#include "records/records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Clean(const std::string& text, size_t limit) {
  if (text.size() > limit) return false;
  for (char c : text)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string key = data[0] & 1 ? "fuzz key" : "";
  std::vector<std::string> lines(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += char(data[i]);
  }
  std::string why;
  std::optional<net::PollMessage> message = net::ParseMachineLines(lines, key, &why);
  if (!message) {
    Check(!why.empty());
    return 0;
  }
  const NetContent& content = message->content;
  Check(Clean(message->boardName, net::kBoardNameLength));
  Check(Clean(content.text, kQuestionTextLength));
  Check(Clean(content.creator, kNameLength));
  for (const std::string& line : content.lines) Check(Clean(line, kAnswerLineLength));
  const int limit = content.flags & kOneLineAnswers ? kOneLineAnswerLimit : kTwoLineAnswerLimit;
  Check(content.answerCount >= 0 && content.answerCount <= limit);
  auto gid = net::ParseGid(message->gid);
  Check(gid.has_value());
  Check(message->kind == net::PollKind::kTally || gid->first == message->board);

  for (const std::string& again : {std::string(), std::string("another key")}) {
    std::optional<net::PollMessage> back = net::ParseMachineLines(net::MachineLines(*message, again), again, &why);
    Check(back.has_value());
    Check(back->kind == message->kind && back->board == message->board && back->gid == message->gid &&
          back->version == message->version && back->epoch == message->epoch &&
          back->boardName == message->boardName && back->content == message->content &&
          back->tally == message->tally);
  }
  return 0;
}
