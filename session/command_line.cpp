#include "session/command_line.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/kit.h"

namespace {

// clang-format off
enum class Option { kLog, kNoDetect, kRateFromDropFile, kLocal, kDropFilePath, kNode, kSecurity,
                    kMaintenance, kConfigFile, kForcedCount, kForcedNoQuit, kForcedAsk, kForcedQuiet,
                    kForced, kLineAddress, kRawSocket, kTelnetSocket, kUtf8, kConsoleOnTerminal,
                    kStdioLine };

// Longer names come before the shorter ones they begin with.
struct OptionName {
  const char* name;
  Option option;
};
constexpr OptionName kOptions[] = {
    {"-LOG", Option::kLog},           {"-NAD", Option::kNoDetect},    {"-RDBPS", Option::kRateFromDropFile},
    {"-L", Option::kLocal},           {"-P", Option::kDropFilePath},  {"-N", Option::kNode},
    {"-STDIO", Option::kStdioLine},   {"-S", Option::kSecurity},      {"-M", Option::kMaintenance},
    {"-CONSOLE", Option::kConsoleOnTerminal}, {"-C", Option::kConfigFile},
    {"-FC", Option::kForcedCount},    {"-FNQ", Option::kForcedNoQuit}, {"-FA", Option::kForcedAsk},
    {"-FQ", Option::kForcedQuiet},    {"-F", Option::kForced},
    // Lines for hosts that run doors on sockets; no earlier name begins like these.
    {"-H", Option::kLineAddress},     {"-RAW", Option::kRawSocket},   {"-TELNET", Option::kTelnetSocket},
    {"-UTF8", Option::kUtf8},
};
// clang-format on

constexpr size_t kScratchCapacity = 79;
constexpr long kLastNode = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal read as ReadDecimal16 reads it but without its wrap, held at a bound
// that no node reaches; none when no digits follow.
std::optional<long> NodeValue(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (!IsDigit(*text)) return std::nullopt;
  long value = 0;
  for (; IsDigit(*text); ++text) value = std::min(value * 10 + (*text - '0'), kLastNode + 1);
  return negative ? -value : value;
}

bool AllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

bool IsNameCharacter(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}

// A host name or IPv4 address, or inside brackets an IPv6 address (with a zone
// after %), then a port of 1 to 65535: what the connect can be asked for.
bool IsHostAndPort(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = address.substr(0, colon), port = address.substr(colon + 1);
  if (!AllDigits(port) || port.size() > 5 || std::stol(std::string(port)) < 1 || std::stol(std::string(port)) > 65535)
    return false;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    std::string_view zone;
    if (size_t percent = host.find('%'); percent != std::string_view::npos) {
      zone = host.substr(percent + 1);
      host = host.substr(0, percent);
      if (zone.empty() || !std::all_of(zone.begin(), zone.end(), IsNameCharacter)) return false;
    }
    return host.find(':') != std::string_view::npos && std::all_of(host.begin(), host.end(), [](char c) {
             return std::isxdigit(uint8_t(c)) || c == ':' || c == '.';
           });
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), IsNameCharacter);
}

// The values a sysop can get wrong in a way that would otherwise pass unseen (a
// node number wrapped into another node's) or be misread (-Help as the address
// "elp"): the problem's one line, or none.
std::string CheckValue(Option option, const char* argument) {
  const std::string shown = KitWithoutControlBytes(argument);
  if (option == Option::kNode) {
    // The text ReadNumberOption reads.
    char scratch[kScratchCapacity + 1];
    CopyOptionValue(scratch, kScratchCapacity, argument);
    std::optional<long> node = NodeValue(scratch);
    if (node && (*node < 1 || *node > kLastNode)) return shown + ": -N takes a node number from 1 to 65535.";
  }
  if (option == Option::kLineAddress) {
    std::string_view value = argument + 2;
    if (value.size() >= sizeof kitControl.lineAddress || !(AllDigits(value) || IsHostAndPort(value)))
      return shown + ": -H takes host:port, [IPv6]:port or a socket descriptor.";
  }
  return "";
}

const OptionName* FindOption(const char* argument) {
  for (const OptionName& o : kOptions)
    if (strncasecmp(argument, o.name, std::strlen(o.name)) == 0) return &o;
  return nullptr;
}

// The -N and -S values: the target keeps its value when no digits are given.
bool ReadNumberOption(const char* argument, int16_t* value) {
  char scratch[kScratchCapacity + 1];
  CopyOptionValue(scratch, kScratchCapacity, argument);
  return ReadDecimal16(scratch, value);
}

void ApplyOption(Option option, const char* argument, void (*localLogin)()) {
  int16_t number = 0;
  switch (option) {
    case Option::kLog:
      kitControl.logComponent = KitLogOpen;
      std::strcpy(kitControl.logFileName, "BALLOTRA.LOG");
      kitControl.loggingDisabled = false;
      break;
    case Option::kNoDetect:
      sessionState.AutodetectTerminal = false;
      break;
    case Option::kRateFromDropFile:
      kitControl.disableFlags &= uint16_t(~kKeepPortSpeed);
      break;
    case Option::kLocal:
      kitControl.forceLocal = true;
      localLogin();
      break;
    case Option::kDropFilePath:
      CopyOptionValue(kitControl.dropFileDir, sizeof kitControl.dropFileDir - 1, argument);
      break;
    case Option::kNode:
      if (ReadNumberOption(argument, &number)) kitControl.nodeNumber = uint16_t(number);
      break;
    case Option::kSecurity:
      if (ReadNumberOption(argument, &number)) sessionState.SecurityOverride = number;
      break;
    case Option::kMaintenance:
      kitControl.forceLocal = true;
      kitControl.noCaller = true;
      sessionState.MaintenanceRun = true;
      break;
    case Option::kConfigFile:
      kitControl.configReader = KitConfigReader;
      CopyOptionValue(kitControl.configFileName, sizeof kitControl.configFileName - 1, argument);
      break;
    case Option::kForcedCount:
      sessionState.ForcedMode = kForcedModeCount;
      break;
    case Option::kForcedNoQuit:
      sessionState.ForcedMode = kForcedModeVoteOnly;
      break;
    case Option::kForcedAsk:
      sessionState.ForcedMode = kForcedModeAskIfNew;
      break;
    case Option::kForcedQuiet:
      sessionState.ForcedMode = kForcedModeQuiet;
      break;
    case Option::kForced:
      sessionState.ForcedMode = kForcedModeVoteThenAsk;
      break;
    case Option::kLineAddress:
      CopyOptionValue(kitControl.lineAddress, sizeof kitControl.lineAddress - 1, argument);
      break;
    case Option::kRawSocket:
      kitControl.socketTelnet = 0;
      break;
    case Option::kTelnetSocket:
      kitControl.socketTelnet = 1;
      break;
    case Option::kUtf8:
      kitControl.utf8Option = true;
      break;
    case Option::kConsoleOnTerminal:
      kitControl.consoleOnTerminal = true;
      break;
    case Option::kStdioLine:
      kitControl.stdioLine = true;
      break;
  }
}

}  // namespace

void CopyOptionValue(char* destination, size_t capacity, const char* argument) {
  const char* value = argument + 2;
  size_t length = 0;
  while (length < capacity && value[length] != '\0') {
    destination[length] = value[length];
    ++length;
  }
  destination[length] = '\0';
}

AttachArguments ReadAttachArguments(int argc, const char* const* argv) {
  auto usageError = [](const std::string& problem) {
    kit::CurrentProcess()
        .WriteError("ballotra attach: " + KitWithoutControlBytes(problem) +
                    "\nUsage: ballotra attach NODE [DIRECTORY]\n")
        .IgnoreError();
    kit::ExitProcess(2);
  };
  // A dash and a letter is an option, of which attach takes none; -1 is a node
  // number that is none.
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0' && !IsDigit(argv[i][1]))
      usageError(std::string("unknown option ") + argv[i]);
  if (argc < 3) usageError("no node given");
  std::optional<long> node = AllDigits(argv[2]) ? NodeValue(argv[2]) : std::nullopt;
  if (!node || *node < 1 || *node > kLastNode)
    usageError(std::string(argv[2]) + " is not a node number from 1 to 65535");
  if (argc > 4) usageError(std::string("too many arguments: ") + argv[4]);
  return {int(*node), argc > 3 ? argv[3] : ""};
}

void ReadCommandLine(int argc, const char* const* argv, void (*localLogin)()) {
  // Every value is checked before any option acts, so that a bad one ends the
  // door before -L draws its box.
  for (int i = 1; i < argc; ++i) {
    const OptionName* o = FindOption(argv[i]);
    if (!o) continue;
    if (std::string problem = CheckValue(o->option, argv[i]); !problem.empty()) KitStartupFatal(problem.c_str());
  }
  for (int i = 1; i < argc; ++i)
    if (const OptionName* o = FindOption(argv[i])) ApplyOption(o->option, argv[i], localLogin);
}
