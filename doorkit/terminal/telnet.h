// The telnet layer of a socket line, as a pure state machine: bytes from the
// socket in, the caller's keys and our negotiation replies out. No I/O, so it can
// be fed any split of any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // Asks the client for its terminal type (RFC 1091): the bytes to send. A client
  // that agrees is asked for one name after another until it tells one again,
  // has told kMaxTerminalTypes, or has said that it takes UTF-8. Without this
  // call an offer of TTYPE is refused like any other option.
  std::string AskTerminalType();
  // The exchange is over: refused, finished, or never asked.
  bool TerminalTypeSettled() const { return !askedType_ || typeDone_; }
  // The client agreed to tell its terminal type; its names may still be coming.
  bool TerminalTypeAgreed() const { return theyType_; }
  // A name spoke of UTF-8 ("...UTF-8", "...UTF8"), or an "MTTS n" report had bit 4.
  bool TerminalSaysUtf8() const { return typeUtf8_; }
  const std::vector<std::string>& TerminalTypes() const { return types_; }
  static constexpr size_t kMaxTerminalTypes = 8;

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  // Replies answer only a real change of state, at most one three-byte reply per
  // three-byte request, so replies never outgrow the input: a client toggling ECHO
  // draws one reply per toggle. A request for the state an option is already in
  // draws nothing, and a refused option is refused once per side and then ignored,
  // so no client can draw us into a negotiation loop. TTYPE, once asked for, draws
  // one request for a name per name told, up to kMaxTerminalTypes.
  void Negotiate(uint8_t command, uint8_t option, std::string* replies);
  void Subnegotiation(std::string* replies);
  void TerminalType(std::string_view name, std::string* replies);

  State state_ = State::kData;
  uint8_t command_ = 0;
  bool afterCr_ = false;
  bool weEcho_ = true;  // offered in Greeting
  bool weSga_ = true;
  bool theySga_ = false;
  uint8_t refusedOurs_[32] = {};    // bit per option: WONT sent
  uint8_t refusedTheirs_[32] = {};  // DONT sent
  // A subnegotiation's bytes, kept only as far as a terminal type needs.
  static constexpr size_t kMaxSub = 64;
  std::string sub_;
  bool askedType_ = false, theyType_ = false, typeDone_ = false, typeUtf8_ = false;
  std::vector<std::string> types_;
};

}  // namespace kit
