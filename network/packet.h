// FTS-0001 type 2+ packets of echomail, as the door hands its messages to the
// sysop's tosser: one packet per export, from and to the board's own address, no
// password. The tosser adds SEEN-BY and PATH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/address.h"

namespace net {

struct EchoMessage {
  std::string area;     // the echo tag
  std::string from;     // the sender's name, at most 35 bytes
  std::string to;       // "All"
  std::string subject;  // at most 71 bytes
  int64_t written = 0;  // Unix time, shown in the packet's "DD Mon YY  HH:MM:SS" as UTC
  // Kludge lines without ^A and line end (MSGID first, then PID, CHRS, TZUTC, ours).
  std::vector<std::string> kludges;
  std::string body;    // CR line ends
  std::string origin;  // the Origin line's text before the address
};

// The packet's bytes: the 58-byte header, each message's packed header and
// NUL-ended fields, the text (AREA line, kludges, body, tear line "--- ballotra",
// " * Origin: <origin> (<address>)"), and the two NUL bytes that end the packet.
std::string BuildPacket(const Address& board, int64_t now, const std::vector<EchoMessage>& messages);

// The packet's name in NetworkOutbound: 8 lower-case hex digits and ".pkt", unique
// for this board and moment (tossers skip other names): distinct for every
// millisecond and sequence (0..1023) within 70 minutes, so a writer still puts it
// in place without replacing a file of that name.
std::string PacketName(const Address& board, int64_t nowMs, uint32_t sequence);

}  // namespace net
