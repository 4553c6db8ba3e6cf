// Arbitrary bytes as a question record and as a user record: decoding then
// encoding must give the same bytes, every text must end inside its array, and
// AnswerCount must stay a valid index range for Votes and the answers. A changed
// AnswerCount must be written as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t question[kQuestionRecordSize] = {}, user[kUserRecordSize] = {};
  std::memcpy(question, data, size < sizeof question ? size : sizeof question);
  std::memcpy(user, data, size < sizeof user ? size : sizeof user);

  QuestionRecord q;
  DecodeQuestion(question, &q);
  Check(strnlen(q.Text, sizeof q.Text) < sizeof q.Text);
  for (const auto& line : q.AnswerLines) Check(strnlen(line, sizeof line) < sizeof line);
  Check(strnlen(q.Creator, sizeof q.Creator) < sizeof q.Creator);
  int limit = AnswerLimit(q);
  Check(q.AnswerCount >= 0 && q.AnswerCount <= limit && limit <= kOneLineAnswerLimit);
  uint8_t back[kQuestionRecordSize];
  EncodeQuestion(q, back);
  Check(std::memcmp(back, question, sizeof back) == 0);
  q.AnswerCount = int8_t(q.AnswerCount == 0 ? 1 : q.AnswerCount - 1);
  EncodeQuestion(q, back);
  Check(int8_t(back[kAnswerCountOffset]) == q.AnswerCount);

  UserRecord u;
  DecodeUser(user, &u);
  Check(strnlen(u.Name, sizeof u.Name) < sizeof u.Name);
  uint8_t userBack[kUserRecordSize];
  EncodeUser(u, userBack);
  Check(std::memcmp(userBack, user, sizeof userBack) == 0);
  return 0;
}
