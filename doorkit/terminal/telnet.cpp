/*
 * Separates a socket's bytes into the caller's keys and telnet commands, and appends the answers
 * those commands need to a buffer for the caller to send. Input runs the state machine one byte at
 * a time and keeps its place in members, so a command may be cut anywhere between calls. It passes
 * option requests to Negotiate and finished subnegotiations to Subnegotiation, which hands
 * terminal names on to TerminalType. Names are taken only if AskTerminalType was called before the
 * client's offer came in.
 */
#include "doorkit/terminal/telnet.h"

namespace kit {
namespace {

constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
constexpr uint8_t kIs = 0, kSend = 1;

void SendSub(std::string* replies, uint8_t option, uint8_t what) {
  for (uint8_t b : {kIac, kSb, option, what, kIac, kSe}) replies->push_back(char(b));
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// "MTTS 137": the bits a client of the MUD terminal type standard reports.
bool MttsUtf8(std::string_view name) {
  constexpr std::string_view kMtts = "MTTS ";
  // Expects the name in upper case already, as TerminalType passes it. The prefix with no digits
  // after it is not a report.
  if (name.substr(0, kMtts.size()) != kMtts || name.size() == kMtts.size()) return false;
  uint32_t bits = 0;
  for (char c : name.substr(kMtts.size())) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + uint32_t(c - '0');
    // Keeps the next round within 32 bits: 0xFFFFFF times ten plus nine still fits.
    if (bits > 0xFFFFFF) return false;
  }
  // 137 is 128 + 8 + 1, so the bit is clear; 2349 is 2048 + 256 + 32 + 8 + 4 + 1, so it is set.
  return (bits & 4) != 0;
}

void Send(std::string* replies, uint8_t command, uint8_t option) {
  replies->push_back(char(kIac));
  replies->push_back(char(command));
  replies->push_back(char(option));
}

// Sets the option's bit; true when it was clear.
bool FirstTime(uint8_t* bits, uint8_t option) {
  // Option 99 is bit 3 of byte 12; 32 bytes hold a bit for each of the 256 options.
  uint8_t mask = uint8_t(1u << (option & 7));
  if (bits[option >> 3] & mask) return false;
  bits[option >> 3] |= mask;
  return true;
}

}  // namespace

std::string TelnetFilter::Greeting() {
  // Sets no flag: weEcho_ and weSga_ start out true to match these offers, so a client's DO in
  // answer draws no reply.
  std::string out;
  Send(&out, kWill, kEcho);
  Send(&out, kWill, kSuppressGoAhead);
  return out;
}

void TelnetFilter::EscapeOutput(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    out->push_back(c);
    // A single 255 would be read at the other end as the start of a command.
    if (uint8_t(c) == kIac) out->push_back(c);
  }
}

std::string TelnetFilter::AskTerminalType() {
  std::string out;
  if (askedType_) return out;
  askedType_ = true;
  Send(&out, kDo, kTerminalType);
  return out;
}

void TelnetFilter::TerminalType(std::string_view told, std::string* replies) {
  if (!theyType_ || typeDone_) return;  // not asked for, or not any more
  std::string name;
  // Upper case makes "xterm" and "XTERM" count as the same name, and lets the UTF-8 searches below
  // look for one spelling.
  for (char c : told) name.push_back(UpperAscii(c));
  bool again = false;
  // Looks through all the names, not just the last, so a client that goes back to its first name
  // also ends the exchange.
  for (const std::string& t : types_) again = again || t == name;
  if (!again) types_.push_back(name);
  if (name.find("UTF-8") != name.npos || name.find("UTF8") != name.npos || MttsUtf8(name)) typeUtf8_ = true;
  // A client tells its last name again once it has no other (RFC 1091).
  if (again || typeUtf8_ || types_.size() >= kMaxTerminalTypes) {
    typeDone_ = true;
    return;
  }
  SendSub(replies, kTerminalType, kSend);
}

void TelnetFilter::Subnegotiation(std::string* replies) {
  // Needs the option and the IS byte, which substr(2) then skips; subnegotiations of other options
  // are dropped here.
  if (sub_.size() >= 2 && uint8_t(sub_[0]) == kTerminalType && uint8_t(sub_[1]) == kIs)
    TerminalType(std::string_view(sub_).substr(2), replies);
}

void TelnetFilter::Negotiate(uint8_t command, uint8_t option, std::string* replies) {
  if (option == kTerminalType && askedType_) {
    if (command == kWill && !theyType_ && !typeDone_) {
      theyType_ = true;  // the answer to our DO: no reply but the first request
      SendSub(replies, kTerminalType, kSend);
      return;
    }
    if (command == kWont) {
      // Only a client that had agreed is withdrawing and gets an answer. A WONT in reply to our DO
      // already closes the matter.
      if (theyType_) Send(replies, kDont, option);
      theyType_ = false;
      typeDone_ = true;
      return;
    }
    if (command == kWill && theyType_) return;  // so already
  }
  // Points at the flag of an option we can perform; null stands for all others, which are refused.
  bool* mine = option == kEcho ? &weEcho_ : option == kSuppressGoAhead ? &weSga_ : nullptr;
  switch (command) {
    case kDo:  // the client wants us to do it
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
          // afterCr_ is left alone, so a command that arrives between CR and LF does not turn one
          // Enter into two.
          state_ = State::kIac;
        } else if (afterCr_ && (b == 0 || b == '\n')) {
          afterCr_ = false;  // second half of CR NUL or CR LF
        } else {
          // The CR is passed on at once and only its partner is swallowed later. In CR CR LF the
          // second CR is a key of its own and sets the flag again, so the LF vanishes and two
          // Enters remain.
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
          // 255 was taken above, so b is 251 to 254: WILL, WONT, DO or DONT. It is kept because
          // the option byte may come in a later call.
          command_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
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
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_.size() < kMaxSub) {
          // Bytes past kMaxSub are dropped but still read, so the closing IAC SE is found however
          // long the subnegotiation is.
          sub_.push_back(char(b));
        }
        break;
      case State::kSubIac:
        // IAC IAC is a data byte inside the subnegotiation; IAC SE ends it.
        if (b == kSe) {
          state_ = State::kData;
          Subnegotiation(replies);
        } else {
          if (b == kIac && sub_.size() < kMaxSub) sub_.push_back(char(b));
          state_ = State::kSub;
        }
        break;
    }
  }
}

}  // namespace kit
