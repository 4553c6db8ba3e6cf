/*
 * Speaks the telnet protocol over a byte stream, one byte at a time. Input passes data bytes on as
 * keys, swallows commands and subnegotiations, and hands each option request to Negotiate, which
 * may append a reply. What has to be remembered between bytes sits in the filter, so a connection
 * needs its own filter and must feed it in order. Greeting and EscapeOutput serve the sending side
 * and touch no state, yet the starting flags assume the greeting was sent.
 */
#include "doorkit/telnet.h"

namespace kit {
namespace {

constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3;

void Send(std::string* replies, uint8_t command, uint8_t option) {
  replies->push_back(char(kIac));
  replies->push_back(char(command));
  replies->push_back(char(option));
}

// Sets the option's bit; true when it was clear.
bool FirstTime(uint8_t* bits, uint8_t option) {
  // One bit for each of the 256 options: option 99 is bit 3 of byte 12.
  uint8_t mask = uint8_t(1u << (option & 7));
  if (bits[option >> 3] & mask) return false;
  bits[option >> 3] |= mask;
  return true;
}

}  // namespace

std::string TelnetFilter::Greeting() {
  std::string out;
  Send(&out, kWill, kEcho);
  Send(&out, kWill, kSuppressGoAhead);
  return out;
}

void TelnetFilter::EscapeOutput(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    out->push_back(c);
    if (uint8_t(c) == kIac) out->push_back(c);
  }
}

void TelnetFilter::Negotiate(uint8_t command, uint8_t option, std::string* replies) {
  // Null for an option we never perform; the cases below use that to pick refusal over switching a
  // flag.
  bool* mine = option == kEcho ? &weEcho_ : option == kSuppressGoAhead ? &weSga_ : nullptr;
  switch (command) {
    case kDo:  // the client wants us to do it
      // After the greeting a DO ECHO is only the client's consent: the flag is already set, so
      // nothing goes out.
      if (mine && !*mine) {
        *mine = true;
        Send(replies, kWill, option);
      } else if (!mine && FirstTime(refusedOurs_, option)) {
        Send(replies, kWont, option);
      }
      break;
    case kDont:
      if (mine && *mine) {
        *mine = false;
        Send(replies, kWont, option);
      }
      break;
    case kWill:  // the client offers to do it
      // The one option accepted from the client. A WILL ECHO is refused like the rest.
      if (option == kSuppressGoAhead) {
        if (!theySga_) {
          theySga_ = true;
          Send(replies, kDo, option);
        }
      } else if (FirstTime(refusedTheirs_, option)) {
        Send(replies, kDont, option);
      }
      break;
    case kWont:
      if (option == kSuppressGoAhead && theySga_) {
        theySga_ = false;
        Send(replies, kDont, option);
      }
      break;
  }
}

void TelnetFilter::Input(std::string_view bytes, std::string* keys, std::string* replies) {
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (afterCr_ && (b == 0 || b == '\n')) {
          afterCr_ = false;  // second half of CR NUL or CR LF
        } else {
          // A CR goes out at once, without waiting to see what follows; the flag only lets the
          // next data byte be dropped if it is NUL or LF.
          afterCr_ = b == '\r';
          keys->push_back(b == '\n' ? '\r' : char(b));
        }
        break;
      case State::kIac:
        if (b == kIac) {
          afterCr_ = false;
          keys->push_back(char(kIac));
          state_ = State::kData;
        } else if (b >= kWill) {
          // The four option verbs are 251 to 254, and 255 was taken by the branch above. The verb
          // is kept because its option may come in a later read.
          command_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // two-byte command (NOP, AYT, GA...) or a stray SE
        }
        break;
      case State::kOption:
        Negotiate(command_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // IAC IAC is a data byte inside the subnegotiation; IAC SE ends it.
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
}

}  // namespace kit
