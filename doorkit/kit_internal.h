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
// What the last configuration read kept back, and the start directory.
void KitResetConfig();

// The local screen's own colour follows KitSetColour separately from the caller's.
void KitForgetLocalColour();

// Keys read while the kit waited for something else (KitIdleWait, KitAutodetect).
void KitPushTypeAhead(char key, kit::KeyOrigin origin);

// The kit's timers: the time limit (timeLeft down by one a minute from here, the
// warnings of the last three minutes, exit 3 at zero) and, for a remote caller,
// the inactivity time-out (a warning 10 seconds before, exit 4). KitInit starts
// them last; until then, as in tests that set the kit up themselves, none runs.
void KitStartTimers();
void KitResetTimers();
// A key came, from the caller or the console: inactivity starts afresh.
void KitNoteKey();
// While paused the caller is not idle, however long it lasts: a wait of the door's
// own (a held data file, a page) or a chat. Pauses nest; the idle time from before
// the first pause counts on after the last resume.
void KitPauseInactivity();
void KitResumeInactivity();
struct KitInactivityOff {
  KitInactivityOff() { KitPauseInactivity(); }
  ~KitInactivityOff() { KitResumeInactivity(); }
  KitInactivityOff(const KitInactivityOff&) = delete;
  KitInactivityOff& operator=(const KitInactivityOff&) = delete;
};

// Run by KitKernel after a sysop's terminal attached to the console socket and was
// shown the screen as it is: what the kit keeps on the console alone (the status
// line) is drawn again here. nullptr: nothing to draw.
extern KitHook kitConsoleAttachedHook;

// The longest the kit may wait for a key before its next kernel pass: the time to
// the next timer event, -1 (forever) when none is due.
int KitKernelWaitMs();
// A wait of leftMs, cut short where a timer falls due first.
int KitBoundWaitMs(int64_t leftMs);
// True from the start of KitExit: the before-exit hook is running.
bool KitExiting();
// Ends the door for a lost carrier (exit code 1); from a wait that saw it go.
[[noreturn]] void KitCarrierGone();

// The kit's numbered log lines, once KitLogOpen has opened the log (false before, or
// with a number outside 0 to 11). 11 names callerName; 8 is followed by text 12
// with chatReason, that line's text cut to 67 characters.
bool KitLogEvent(int number, const char* chatReason = "");
// The closing line for kitControl.exitReason (text 5 with code after an ordinary
// KitExit); afterwards the log counts as closed. Nothing when it is not open.
void KitLogClose(int code);
void KitResetLog();

// For Platform::SetEndHook: a door that ends without KitExit is ended by the kit
// (exit code 6), so the caller's data is saved and the log closed all the same.
void KitEndedWithoutExit();
