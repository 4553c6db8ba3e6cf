#include <cstdlib>

#include "doorkit/config/config_reader.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"
#include "doorkit/core/kit_internal.h"

namespace {
bool exiting = false;
}

void KitResetExit() { exiting = false; }

bool KitExiting() { return exiting; }

void KitEndedWithoutExit() {
  kitControl.exitReason = KitExitReason::kNoKitExit;
  KitExit(6, false);
}

// Does not start the kit: ending needs nothing of it.
void KitExit(int code, bool hangUp) {
  kit::Platform& platform = kit::CurrentPlatform();
  // A second KitExit (a hook that waits on a lost line, or calls KitExit itself)
  // skips the hook and finishes the ending already under way.
  if (!exiting) {
    exiting = true;
    if (kitControl.beforeExitHook) kitControl.beforeExitHook();
  }
  // After the hook, which may give the caller's own level back: a locked-out
  // caller goes back with none.
  if (KitLockedOut()) kitControl.securityLevel = 0;

  // DoorDir moved the session away from where the BBS started the door; the drop
  // file and the log belong there.
  const char* start = KitConfigStartDirectory();
  if (start[0] != '\0' && !platform.ChangeDirectory(start)) {
    // Nothing better to do at this point than to write back where we are.
  }

  // After the hook, which gives the caller's own security level back; before the
  // log closes. A drop file the BBS does not take back is left as it is.
  kit::WriteBackDropFile(kitControl);

  // After the write-back and before the hang-up, so the closing line tells how the
  // session really ended.
  KitLogClose(code);

  if (hangUp && platform.Line() != kit::LineKind::kNone) platform.HangUp();
  // The door's own terminal goes back to the shell, whose prompt belongs on a
  // line of its own; the caller's line gets nothing more.
  if (platform.ConsoleType() == kit::ConsoleKind::kOwnTerminal) {
    KitTakeDownStatusLine();
    if (!KitConsoleOnFreshLine()) platform.SendToConsole("\r\n");
  }
  platform.RestoreConsole();
  platform.Exit(code);
  std::abort();  // Exit does not return; the call is virtual, so say so
}
