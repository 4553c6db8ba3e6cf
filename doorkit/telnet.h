// The telnet layer of a socket line, as a pure state machine: bytes from the
// socket in, the caller's keys and our negotiation replies out. No I/O, so it can
// be fed any split of any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

class TelnetFilter {
 public:
  // What the door offers when the connection starts: it echoes and suppresses
  // go-ahead, which puts a telnet client into character mode.
  static std::string Greeting();
  // Data bytes for the socket: each 0xFF doubled.
  static void EscapeOutput(std::string_view bytes, std::string* out);

  // Feeds bytes read from the socket. Keys are appended to keys; replies owed to
  // the client to replies. Enter arrives as one CR whether the client sent CR NUL,
  // CR LF, a lone CR or a lone LF.
  void Input(std::string_view bytes, std::string* keys, std::string* replies);

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  // Replies answer only a real change of state, at most one three-byte reply per
  // three-byte request, so replies never outgrow the input: a client toggling ECHO
  // draws one reply per toggle. A request for the state an option is already in
  // draws nothing, and a refused option is refused once per side and then ignored,
  // so no client can draw us into a negotiation loop.
  void Negotiate(uint8_t command, uint8_t option, std::string* replies);

  State state_ = State::kData;
  uint8_t command_ = 0;
  bool afterCr_ = false;
  bool weEcho_ = true;  // offered in Greeting
  bool weSga_ = true;
  bool theySga_ = false;
  uint8_t refusedOurs_[32] = {};    // bit per option: WONT sent
  uint8_t refusedTheirs_[32] = {};  // DONT sent
};

}  // namespace kit
