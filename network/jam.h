// Reading the echo area's JAM message base, which the sysop's tosser keeps. Trusts
// neither the base header's counts nor its CRCs: messages are counted by the
// index's size, and every offset and length is checked against the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/platform/status.h"

namespace net {

struct JamMessage {
  uint32_t number = 0;  // BaseMsgNum + its place in the index
  uint32_t attributes = 0;
  std::string msgid;                 // subfield 4
  std::string pid;                   // subfield 7
  std::string subject;               // subfield 6
  std::string from;                  // subfield 2
  std::string origin;                // subfield 0, the sender's address as the tosser stored it
  std::vector<std::string> kludges;  // every FTSKLUDGE (2000) subfield, without ^A
  std::string text;                  // from the .jdt, CR line ends
};

struct JamRead {
  std::vector<JamMessage> messages;  // those after `after`, in order; deleted ones left out
  uint32_t last = 0;                 // the highest message number the index has, or `after`
  std::vector<std::string> skipped;  // one line for each damaged message left out
};

// Reads the messages numbered above `after` from base (the path without extension:
// .jhr, .jdt, .jdx), at most maxMessages of them, holding the base as the JAM
// library does (a write lock on byte 0 of the .jhr, waited for up to waitMs). A
// base held longer is kBusy; missing files are kMissing; a damaged message is
// skipped with a line in `skipped`. Opens the files afresh on every call.
kit::Status ReadJamSince(const std::string& base, uint32_t after, size_t maxMessages, int waitMs, JamRead* read);

}  // namespace net
