#include "doorkit/kit.h"
#include "doorkit/kit_internal.h"

namespace {
bool inHook = false;  // a kit operation inside kernelHook must not run it again
}

// The kit has no timer yet (no time limit, no inactivity time-out), so nothing
// is due sooner than a second.
int KitKernelWaitMs() { return 1000; }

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
  if (!KitExiting() && kit::CurrentPlatform().CarrierLost()) KitCarrierGone();
  KitServeStatusLine();

  // Not served yet: the time limit (warnings, exit 3) and inactivity (warning, exit 4).
  // The sysop's keys act inside the kit's wait for a key (KitWaitForKey).
}
