// The telnet filter on any bytes in any split. It must not crash; keys and
// replies must be the same however the reads fall; and the replies must be
// exactly what a separate model of the negotiation owes: one answer to each real
// change of an option's state, nothing to a request that changes nothing. So a
// reply is only ever drawn by a three-byte request, and replies never outgrow the
// input, however long the client keeps toggling an option.
//
// Input: a first byte whose low three bits give how many read lengths follow (one
// byte each, 0 to 255), then the stream. The stream is read in pieces of those
// lengths, then the rest in one piece.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/terminal/telnet.h"

namespace {

constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kEcho = 1, kSga = 3;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The door's policy as RFC 854's option rules read it: a request to enter the
// state an option is already in is not acknowledged; a refused request is
// refused once per option and side, then ignored. The door does ECHO and SGA
// (offered at connection, so on from the start) and lets the client do SGA;
// every other option is refused.
class Negotiation {
 public:
  Negotiation() {
    ours_[kEcho] = true;
    ours_[kSga] = true;
  }

  // The reply owed to IAC command option, appended to owed (or nothing).
  void Request(uint8_t command, uint8_t option, std::string* owed) {
    bool want = command == kDo || command == kWill;
    bool local = command == kDo || command == kDont;  // about our side
    bool& on = local ? ours_[option] : theirs_[option];
    bool& refused = local ? refusedOurs_[option] : refusedTheirs_[option];
    if (on == want) return;  // already so: no answer
    bool allowed = local ? (option == kEcho || option == kSga) : option == kSga;
    if (!want || allowed) {
      on = want;
      Owe(owed, local ? (want ? kWill : kWont) : (want ? kDo : kDont), option);
    } else if (!refused) {
      refused = true;
      Owe(owed, local ? kWont : kDont, option);
    }
  }

 private:
  static void Owe(std::string* owed, uint8_t command, uint8_t option) {
    owed->push_back(char(kIac));
    owed->push_back(char(command));
    owed->push_back(char(option));
  }

  std::array<bool, 256> ours_{}, theirs_{}, refusedOurs_{}, refusedTheirs_{};
};

// Walks the stream by RFC 854/855 framing and returns the replies the model
// owes: IAC IAC is data, IAC and a negotiation verb take one option byte, IAC SB
// runs to IAC SE (IAC IAC inside it is data), other IAC commands are two bytes.
std::string Owed(std::string_view s) {
  Negotiation model;
  std::string owed;
  size_t i = 0;
  auto at = [&](size_t k) { return uint8_t(s[k]); };
  while (i < s.size()) {
    if (at(i) != kIac) {
      ++i;
    } else if (i + 1 == s.size()) {
      break;
    } else if (at(i + 1) >= kWill && at(i + 1) <= kDont) {
      if (i + 2 < s.size()) model.Request(at(i + 1), at(i + 2), &owed);
      i += 3;
    } else if (at(i + 1) == kSb) {
      i += 2;
      while (i < s.size()) {
        if (at(i) != kIac) {
          ++i;
          continue;
        }
        bool end = i + 1 < s.size() && at(i + 1) == kSe;
        i += 2;
        if (end) break;
      }
    } else {
      i += 2;
    }
  }
  return owed;
}

struct Result {
  std::string keys, replies;
};

Result Run(std::string_view stream, const std::vector<size_t>& lengths, bool askType = false) {
  kit::TelnetFilter filter;
  Result r;
  if (askType) filter.AskTerminalType();
  size_t at = 0;
  for (size_t n : lengths) {
    n = n < stream.size() - at ? n : stream.size() - at;
    filter.Input(stream.substr(at, n), &r.keys, &r.replies);
    at += n;
  }
  filter.Input(stream.substr(at), &r.keys, &r.replies);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cuts = data[0] & 7;
  if (size < 1 + cuts) return 0;
  std::vector<size_t> lengths(data + 1, data + 1 + cuts);
  std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);

  Result whole = Run(stream, {});
  Result split = Run(stream, lengths);
  Check(split.keys == whole.keys && split.replies == whole.replies);
  Result bytewise = Run(stream, std::vector<size_t>(stream.size(), 1));
  Check(bytewise.keys == whole.keys && bytewise.replies == whole.replies);

  Check(whole.keys.size() <= stream.size());
  Check(whole.replies.size() <= stream.size());
  Check(whole.replies == Owed(stream));

  // Asked for its terminal type, the client draws at most one request for a name
  // per name it tells (each at least as long as the request) and one for agreeing.
  Result asked = Run(stream, lengths, true);
  Check(asked.keys == whole.keys);
  Check(asked.replies == Run(stream, std::vector<size_t>(stream.size(), 1), true).replies);
  Check(asked.replies.size() <= 2 * stream.size());

  std::string escaped;
  kit::TelnetFilter::EscapeOutput(whole.keys, &escaped);
  Result back = Run(escaped, {});
  // Escaped keys read back draw no replies. They need not give the same keys: a
  // NUL key after an Enter that came as a lone LF reads back as the tail of CR NUL.
  Check(back.replies.empty());
  return 0;
}
