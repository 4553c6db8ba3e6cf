#include "common/state.h"

VotingSettings votingSettings;
SessionState sessionState;
