#include "session/state.h"

VotingSettings votingSettings;
SessionState sessionState;
