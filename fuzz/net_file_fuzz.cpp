// Arbitrary bytes as BALLOTRA.NET: a file that parses must write back as a file
// that parses to the same text, and a refusal must say which line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/net_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  NetState state;
  std::string why;
  if (!ParseNetState(text, &state, &why)) {
    Check(why.starts_with("line "));
    Check(state.questions.empty() && state.boards.empty());
    return 0;
  }
  std::string written = FormatNetState(state);
  NetState again;
  Check(ParseNetState(written, &again, &why));
  Check(FormatNetState(again) == written);
  return 0;
}
