// What the kit's own modules share with each other and with the test fake; the
// door never includes this.
#pragma once

#include <cstdint>

#include "doorkit/kit.h"

// The kit's names, used for every empty entry of colourNames and logTexts.
extern const char* const kKitDefaultColourNames[kKitColourNameCount];
extern const char* const kKitDefaultLogTexts[kKitLogTextCount];
// Fills the empty colourNames and logTexts entries with the defaults (KitInit runs it).
void KitFillDefaultTexts();

// Starts the kit unless it runs already; every kit operation begins with it.
inline void KitEnsureStarted() {
  if (!kitControl.initialised) KitInit();
}

// Back to the state of a fresh process, kitControl aside: the output buffer and
// the local screen's colour, the type-ahead, the exit guard. For tests.
void KitResetInternals();
void KitResetOutput();
void KitResetInput();
void KitResetExit();

// The local screen's own colour follows KitSetColour separately from the caller's.
void KitForgetLocalColour();

// Keys read while the kit waited for something else (KitIdleWait, KitAutodetect).
void KitPushTypeAhead(char key, kit::KeyOrigin origin);

// The longest the kit may wait for a key before its next kernel pass.
int KitKernelWaitMs();
// True from the start of KitExit: the before-exit hook is running.
bool KitExiting();
// Ends the door for a lost carrier (exit code 1); from a wait that saw it go.
[[noreturn]] void KitCarrierGone();
