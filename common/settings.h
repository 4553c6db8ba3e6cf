// The door's own configuration keywords, applied to votingSettings.
#pragma once

#include <cstdint>
#include <vector>

#include "doorkit/kit.h"

// Handler of every setting line of the configuration file (installed in
// customKeywordHandler). Keyword and value are matched without regard to ASCII
// case, over the whole string; unknown keywords and unrecognised values leave the
// settings as they were.
void ApplyVotingKeyword(const char* keyword, const char* value);

// What ApplyVotingKeyword takes, keyword by keyword (the rules it applies values
// by), for the check of a configuration file.
std::vector<KitKeywordRule> VotingKeywordRules();

constexpr char kConfigFileName[] = "BALLOTRA.CFG";

// The door's configuration file, BALLOTRA.CFG in the current directory in any
// spelling, for KitInit to read through the kit's reader with ApplyVotingKeyword
// for every line: sets configFileName, configReader (none when there is no such
// file) and customKeywordHandler. Shared by the door and its report, so both read
// the same file.
void InstallDoorConfiguration();

// For a program beside the door (a report, ballotra-net), named program: installs
// the door's configuration and starts the kit as a local session without a
// caller, a log, a time limit or an idle limit, so BALLOTRA.CFG is read as the
// door reads it, DoorDir included.
void StartKitBesideTheDoor(const char* program);

// Reads a 16-bit decimal from the start of text: leading blanks, an optional sign,
// digits up to the first other character. Wraps like a 16-bit integer. False, and
// *out untouched, when no digit follows.
bool ReadDecimal16(const char* text, int16_t* out);
