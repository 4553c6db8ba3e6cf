#include "network/address.h"

#include <charconv>
#include <iterator>

namespace net {

namespace {

// A decimal part as FormatAddress writes it: digits only, no leading zero but in
// "0" itself, at most 65535. Advances text past it.
bool TakePart(std::string_view& text, uint16_t* part) {
  // One pass: an import parses a few addresses a message.
  size_t digits = 0;
  uint32_t value = 0;
  for (; digits < text.size(); ++digits) {
    const uint32_t digit = uint32_t(uint8_t(text[digits]) - uint8_t('0'));
    if (digit > 9) break;
    if (digits == 5) return false;
    value = value * 10 + digit;
  }
  if (digits == 0 || (digits > 1 && text[0] == '0') || value > 65535) return false;
  *part = uint16_t(value);
  text.remove_prefix(digits);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  Address address;
  if (!TakePart(text, &address.zone) || !TakeChar(text, ':') || !TakePart(text, &address.net) || !TakeChar(text, '/') ||
      !TakePart(text, &address.node))
    return std::nullopt;
  if (TakeChar(text, '.') && (!TakePart(text, &address.point) || address.point == 0)) return std::nullopt;
  if (!text.empty() || address.zone == 0 || address.net == 0) return std::nullopt;
  return address;
}

std::string FormatAddress(const Address& address) {
  // An import formats a few a message: in place, not a string per part.
  char text[24];  // "65535:65535/65535.65535"
  char* at = std::to_chars(text, std::end(text), address.zone).ptr;
  *at++ = ':';
  at = std::to_chars(at, std::end(text), address.net).ptr;
  *at++ = '/';
  at = std::to_chars(at, std::end(text), address.node).ptr;
  if (address.point != 0) {
    *at++ = '.';
    at = std::to_chars(at, std::end(text), address.point).ptr;
  }
  return std::string(text, at);
}

}  // namespace net
