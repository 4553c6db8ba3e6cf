// The machine-readable part of a poll message, what it means, and the plain text
// around it that a person reading the echo area sees. Parsing trusts nothing: every
// count, length and byte is checked against the question record's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/platform/status.h"
#include "network/address.h"
#include "store/net_file.h"

namespace net {

enum class PollKind { kQuestion, kTally, kDelete, kReset };

// What one message says. Which fields count depends on the kind:
//   kQuestion: version, epoch, content (the origin's part as of that version)
//   kTally:    tally (its version, epoch, voters, votes) of `board`
//   kDelete:   version (the question version that was deleted)
//   kReset:    epoch (the new epoch; every tally of an older one is void)
struct PollMessage {
  PollKind kind = PollKind::kQuestion;
  Address board;    // who sends it; must be the MSGID's address
  std::string gid;  // "<origin address>#<serial>"
  uint32_t version = 0;
  uint32_t epoch = 0;
  NetContent content;
  NetTally tally;
  std::string boardName;  // the sender's NetworkName, CP437, at most kBoardNameLength
};

constexpr size_t kMaxMessageBytes = 64 * 1024;  // a message's text, kludges included
constexpr int kBoardNameLength = 35;
constexpr int kMaxCount = 65535;

// Splits a gid into its origin and serial; nullopt when it is not one.
std::optional<std::pair<Address, uint32_t>> ParseGid(std::string_view gid);
std::string MakeGid(const Address& origin, uint32_t serial);

// The kludge lines of the machine part, without the leading ^A and without line
// ends, in order; the last is the MAC line when key is not empty (HMAC-SHA256 by
// OpenSSL's libcrypto over the others joined with LF).
std::vector<std::string> MachineLines(const PollMessage& message, std::string_view key);

// From all the kludge lines of a stored message (without ^A): the machine part, or
// nullopt with *why set (one line for the log) when it is absent, malformed, out of
// bounds, or, with a key, its MAC is missing or wrong. Lines that are not ours are
// ignored. Texts come out with control bytes filtered as every outside text is.
std::optional<PollMessage> ParseMachineLines(const std::vector<std::string>& kludges, std::string_view key,
                                             std::string* why);
// The same into *message, its strings' memory kept from the message parsed there
// before: an import parses thousands one after another. False with *why set.
bool ParseMachineLines(const std::vector<std::string>& kludges, std::string_view key, PollMessage* message,
                       std::string* why);

// The subject, "Poll: <question>" or "Votes: <question>", cut to the 71 bytes a
// stored message's subject holds.
std::string Subject(const PollMessage& message);
// The body a person reads, CP437, lines ended with CR, without kludges, tear line
// or origin line: the question, its answers and, for a tally, the board's numbers.
std::string Body(const PollMessage& message);

// The kludges every message of ours carries before the machine part, without ^A:
// MSGID "<board> <8 hex>", the same for the same (gid, kind, version, epoch) so
// that a message sent again is a dupe to every tosser, then PID "ballotra
// <programVersion>", CHRS "CP437 2" and TZUTC "0000".
std::vector<std::string> StandardKludges(const PollMessage& message, std::string_view programVersion);
// The address of a MSGID's value ("<address> <serial>", as JAM's subfield holds
// it, without "MSGID: "), for the rule that a message's board must be its
// MSGID's; nullopt when it is no such MSGID.
std::optional<Address> MsgidAddress(std::string_view msgid);

// The key of NetworkKey's file: its bytes with trailing line ends removed. Fails
// (with the reason) when the file cannot be read, is empty, or can be read or
// written by group or others.
kit::Status ReadKeyFile(const std::string& path, std::string* key);

}  // namespace net
