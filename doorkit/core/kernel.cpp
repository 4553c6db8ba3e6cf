// The kernel pass and the kit's two timers: the caller's time limit, counted down
// a minute at a time from the kit's start, and the inactivity time-out, counted
// from the last key. Both run by the monotonic clock, so setting the wall clock
// neither gives the caller time nor takes it; KitKernelWaitMs tells the one wait
// of the door when the next of them is due, so nothing wakes up to look.
#include <algorithm>
#include <climits>
#include <utility>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr char kTimeWarning[] = "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
constexpr char kTimeUp[] = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
constexpr char kInactivityWarning[] =
    "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
constexpr char kInactivityTimeUp[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kInactivityWarningMs = 10'000;  // before the time-out
constexpr int16_t kWarnedMinutes = 3;             // the last minutes that each get a warning

struct Timers {
  bool armed = false;         // KitInit has started them
  int64_t minuteStartMs = 0;  // when the current minute of timeLeft began
  int16_t warnedMinutes = 0;  // timeLeft when the caller was last warned; 0: not yet
  int64_t lastKeyMs = 0;      // inactivity counts from here
  bool inactivityWarned = false;
  int inactivityOff = 0;  // nesting depth of KitPauseInactivity
  int64_t pausedAtMs = 0;
};

Timers timers;
// A time warning is on the screen and the door has read no key since.
bool warningUnread = false;
bool inHook = false;    // a kit operation inside kernelHook must not run it again
bool inTimers = false;  // the timers' own texts run the kernel as well

// A local session is the sysop at his own keyboard; chat and the door's waits on a
// held file switch it off as well.
bool InactivityCounts() {
  return timers.armed && timers.inactivityOff == 0 && kitControl.inactivityTimeout > 0 &&
         kit::CurrentLine().Kind() != kit::LineKind::kNone;
}

int64_t InactivityLimitMs() { return int64_t(kitControl.inactivityTimeout) * 1000; }

// A time-out of 10 seconds or less has no time for a warning that says 10 seconds.
bool InactivityWarns() { return InactivityLimitMs() > kInactivityWarningMs; }

[[noreturn]] void EndSession(const char* text, KitExitReason reason, int code) {
  kitControl.exitReason = reason;
  KitPuts(text);
  KitExit(code, false);
}

void ServeTimeLimit(int64_t now) {
  while (kitControl.timeLeft > 0 && now - timers.minuteStartMs >= kMinuteMs) {
    --kitControl.timeLeft;
    timers.minuteStartMs += kMinuteMs;
  }
  if (kitControl.timeLeft <= 0) EndSession(kTimeUp, KitExitReason::kTimeUp, 3);
  // Once for each of the last minutes; the sysop giving or taking a minute brings
  // the caller a warning for the new figure.
  if (kitControl.timeLeft <= kWarnedMinutes && kitControl.timeLeft != timers.warnedMinutes) {
    timers.warnedMinutes = kitControl.timeLeft;
    KitPrintf(kTimeWarning, int(kitControl.timeLeft));
    warningUnread = true;
  }
}

void ServeInactivity(int64_t now) {
  if (!InactivityCounts()) return;
  const int64_t idle = now - timers.lastKeyMs;
  if (idle >= InactivityLimitMs()) EndSession(kInactivityTimeUp, KitExitReason::kInactivity, 4);
  if (InactivityWarns() && !timers.inactivityWarned && idle >= InactivityLimitMs() - kInactivityWarningMs) {
    timers.inactivityWarned = true;
    KitPuts(kInactivityWarning);
  }
}

void ServeTimers() {
  if (!timers.armed || inTimers) return;
  inTimers = true;
  struct Unmark {
    ~Unmark() { inTimers = false; }
  } unmark;
  const int64_t now = kit::CurrentClock().NowMs();
  ServeTimeLimit(now);
  ServeInactivity(now);
}

}  // namespace

void KitStartTimers() {
  const int64_t now = kit::CurrentClock().NowMs();
  timers = Timers{};
  timers.armed = true;
  timers.minuteStartMs = now;
  timers.lastKeyMs = now;
}

void KitResetTimers() {
  timers = Timers{};
  inTimers = false;
  warningUnread = false;
}

void KitKeyRead() { warningUnread = false; }

bool KitTakeUnreadWarning() { return std::exchange(warningUnread, false); }

void KitNoteKey() {
  // Keys from a caller who reads nothing of what the door sends are no sign of
  // life: the time he refuses to read counts as inactivity.
  if (!timers.armed || kit::CurrentLine().OutputRefused()) return;
  timers.lastKeyMs = kit::CurrentClock().NowMs();
  timers.inactivityWarned = false;
}

void KitPauseInactivity() {
  if (timers.inactivityOff++ == 0) timers.pausedAtMs = kit::CurrentClock().NowMs();
}

void KitResumeInactivity() {
  if (timers.inactivityOff == 0 || --timers.inactivityOff > 0) return;
  // The idle time from before the pause still counts; a key during it started afresh.
  const int64_t idleBefore = std::max<int64_t>(0, timers.pausedAtMs - timers.lastKeyMs);
  timers.lastKeyMs = kit::CurrentClock().NowMs() - idleBefore;
}

bool KitInactivityPaused() { return timers.inactivityOff > 0; }

int KitKernelWaitMs() {
  // An ending door serves no timer, so none may cut its waits short.
  if (!timers.armed || KitExiting()) return -1;
  const int64_t now = kit::CurrentClock().NowMs();
  int64_t due = timers.minuteStartMs + kMinuteMs;
  if (InactivityCounts()) {
    int64_t timeOut = timers.lastKeyMs + InactivityLimitMs();
    if (InactivityWarns() && !timers.inactivityWarned) timeOut -= kInactivityWarningMs;
    due = std::min(due, timeOut);
  }
  return int(std::clamp<int64_t>(due - now, 0, INT_MAX));
}

int KitBoundWaitMs(int64_t leftMs) {
  const int kernel = KitKernelWaitMs();
  const int64_t left = std::max<int64_t>(0, leftMs);
  return kernel < 0 ? int(std::min<int64_t>(left, INT_MAX)) : int(std::min<int64_t>(left, kernel));
}

void KitCarrierGone() {
  kitControl.exitReason = KitExitReason::kCarrierLost;
  KitExit(1, false);
}

void KitKernel() {
  if (kitControl.kernelHook && !inHook) {
    inHook = true;
    struct Unmark {
      ~Unmark() { inHook = false; }
    } unmark;
    kitControl.kernelHook();
  }
  // While the before-exit hook runs, output to a dead line is merely lost, and the
  // hook is left to save the caller's data; a wait for a key ends the door anyway.
  // The timers do not end an ending door either.
  if (KitExiting()) return;
  if (kit::CurrentLine().CarrierLost()) KitCarrierGone();
  ServeTimers();
  // A caller who stops reading holds no output past the next timer, which then
  // runs as it would during any wait.
  const int due = KitKernelWaitMs();
  kit::CurrentLine().LimitOutputWait(due < 0 ? -1 : kit::CurrentClock().NowMs() + due);
  // A sysop's terminal that has just attached was shown the screen as it is; the
  // status line lives on the console alone and is drawn for it afresh.
  if (kit::CurrentConsole().TakeConsoleAttached()) KitDrawStatusLine();
  KitServeStatusLine();
  // The sysop's keys act inside the kit's wait for a key (KitWaitForKey).
}
