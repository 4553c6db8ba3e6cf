// The configuration file as the kit knows it: its keywords with their rules and
// the syntax of its lines, which the reader (config_reader.cpp) and the check
// (config_check.cpp) share so that they cannot differ. Internal to the kit.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "doorkit/kit.h"

// The reader takes a line in reads of this many characters; the rest of a longer
// line comes back as a line of its own. A keyword counts with this many.
constexpr size_t kKitConfigRead = 256;
constexpr size_t kKitConfigKeywordLength = 32;

// The kit's keywords: the kKitKeywordCount of kitControl.keywords in their order,
// then the kit's own beyond the DOS table (SerialDevice, SocketTelnet, ExitDelay,
// CallerUTF8).
std::span<const KitKeywordRule> KitConfigRules();

// The custom drop file's line types (kitControl.customLineTypes' names), in their order.
std::span<const char* const> KitConfigLineTypes();

// The reads of text in order: each at most kKitConfigRead characters, up to and
// with its line feed, with the number of the file's line it is on (from 1) and
// whether it is the rest of a longer line.
void KitConfigReads(std::string_view text, const std::function<void(std::string_view read, int line, bool rest)>& each);

// One read as a setting: the keyword as written, up to the first blank, and the
// value after the blanks, without the blanks at its end; both end where the line
// does, at a CR, LF, NUL or ';'. False for a blank or comment line.
bool KitConfigSplit(std::string_view read, std::string_view* keyword, std::string_view* value);
