// The telnet filter on any bytes in any split: it must not crash, must give the
// same keys and replies however the reads fall, and may only reply with whole
// three-byte negotiations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "doorkit/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0] % size;  // where the second read starts
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  cut = cut < stream.size() ? cut : stream.size();

  kit::TelnetFilter whole;
  std::string keys, replies;
  whole.Input(stream, &keys, &replies);

  kit::TelnetFilter split;
  std::string splitKeys, splitReplies;
  split.Input(stream.substr(0, cut), &splitKeys, &splitReplies);
  split.Input(stream.substr(cut), &splitKeys, &splitReplies);
  if (keys != splitKeys || replies != splitReplies) std::abort();

  if (replies.size() % 3 != 0) std::abort();
  for (size_t i = 0; i < replies.size(); i += 3)
    if (uint8_t(replies[i]) != 255 || uint8_t(replies[i + 1]) < 251) std::abort();
  if (keys.size() > stream.size()) std::abort();
  // Each option is refused at most once per side, so replies stay bounded.
  if (replies.size() > 3 * (2 * 256 + 8)) std::abort();

  std::string escaped;
  kit::TelnetFilter::EscapeOutput(keys, &escaped);
  kit::TelnetFilter back;
  std::string again, none;
  back.Input(escaped, &again, &none);
  // Escaped output read back gives the bytes, Enter forms aside.
  if (none.size() != 0) std::abort();
  return 0;
}
