#include "session/command_line.h"

#include <strings.h>
#include <cstdint>
#include <cstring>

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

void ReadCommandLine(int argc, const char* const* argv, void (*localLogin)()) {
  for (int i = 1; i < argc; ++i) {
    for (const OptionName& o : kOptions) {
      if (strncasecmp(argv[i], o.name, std::strlen(o.name)) == 0) {
        ApplyOption(o.option, argv[i], localLogin);
        break;
      }
    }
  }
}
