// FTN addresses, zone:net/node[.point], as the network's boards are named in
// BALLOTRA.CFG, in messages and in BALLOTRA.NET.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct Address {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  auto operator<=>(const Address&) const = default;
};

// Exactly zone:net/node or zone:net/node.point in decimal, each part within 16
// bits, zone and net not 0; nothing before or after (no @domain). nullopt otherwise.
// Only the one spelling FormatAddress gives is taken (no leading zeros, no ".0"),
// since addresses and gids are compared as text in files and messages.
std::optional<Address> ParseAddress(std::string_view text);
// "21:1/100", ".5" only for a point.
std::string FormatAddress(const Address& address);

}  // namespace net
