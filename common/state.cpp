#include "common/state.h"

#include <cstring>

#include "doorkit/kit.h"

VotingSettings votingSettings;
SessionState sessionState;

// An empty name never matches: a drop file without the sysop's name must not make
// every caller without a name the sysop.
bool IsSysop() {
  return kitControl.securityLevel >= votingSettings.SysopSecurity ||
         (kitControl.callerName[0] != '\0' && std::strcmp(kitControl.callerName, kitControl.sysopName) == 0);
}
