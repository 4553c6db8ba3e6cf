#include <cstdlib>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"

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
  // A second KitExit (a hook that waits on a lost line, or calls KitExit itself)
  // skips the hook and finishes the ending already under way.
  if (!exiting) {
    exiting = true;
    // The last texts go out while the line takes them; one that refuses to read
    // drops them.
    kit::CurrentLine().LimitOutputWait(-1);
    if (kitControl.beforeExitHook) kitControl.beforeExitHook();
  }
  // After the hook, which may give the caller's own level back: a locked-out
  // caller goes back with none.
  if (KitLockedOut()) kitControl.securityLevel = 0;

  // DoorDir moved the session away from where the BBS started the door; the drop
  // file and the log belong there.
  const char* start = KitConfigStartDirectory();
  if (start[0] != '\0') {
    // Nothing better to do then than to write back where we are, and say so.
    kit::Status moved = kit::CurrentProcess().ChangeDirectory(start);
    if (!moved) KitLogNote("Unable to return to " + moved.ToString());
  }

  // After the hook, which gives the caller's own security level back; before the
  // log closes. A drop file the BBS does not take back is left as it is.
  kit::Status written;
  if (!kit::WriteBackDropFile(kitControl, &written) && !written)
    KitLogNote("Unable to write the drop file back: " + written.ToString());

  KitAskBbsToHangUp(code);

  // After the write-back and before the hang-up, so the closing line tells how the
  // session really ended.
  KitLogClose(code);

  if (hangUp && kit::CurrentLine().Kind() != kit::LineKind::kNone) kit::CurrentLine().HangUp();
  // The door's own terminal goes back to the shell, whose prompt belongs on a
  // line of its own; the caller's line gets nothing more.
  if (kit::CurrentConsole().ConsoleType() == kit::ConsoleKind::kOwnTerminal) {
    KitTakeDownStatusLine();
    if (!KitConsoleOnFreshLine()) kit::CurrentConsole().SendToConsole("\r\n");
  }
  kit::CurrentConsole().RestoreConsole();
  kit::CurrentLine().RestoreLine();
  kit::ExitProcess(code);
}
