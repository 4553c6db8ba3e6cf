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
  // The highest message number looked at, the next call's `after`: the index's
  // highest, or the last message taken when maxMessages stopped the read, or
  // `after` when the index has nothing above it.
  uint32_t last = 0;
  // The index's highest message number (BaseMsgNum - 1 when it is empty): below
  // `after` when the base was made anew since.
  uint32_t highest = 0;
  std::vector<std::string> skipped;  // "message N: why", one for each damaged message left out
};

// Reads the messages numbered above `after` from base (the path without extension:
// .jhr, .jdt, .jdx), at most maxMessages of them, holding the base so that the
// tosser does not write it meanwhile: a shared lock on byte 0 of the .jhr, where
// the JAM library takes its write lock, waited for up to waitMs. A base held
// longer is kBusy; a missing file is kMissing; a .jhr that is no JAM base (its
// 1024-byte header cut short, or without the signature "JAM\0") fails. A damaged
// message (a header or text outside its file, a wrong header signature, subfields
// past their length, a text or subfields over kMaxMessageBytes) is skipped with a
// line in `skipped`. Opens the files afresh on every call; *read is replaced, the
// memory of its messages kept for the new ones: one JamRead for a run of reads
// allocates little after the first.
kit::Status ReadJamSince(const std::string& base, uint32_t after, size_t maxMessages, int waitMs, JamRead* read);

}  // namespace net
