#include <cstdlib>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"

namespace {

bool exiting = false;

// The door's last texts stay on the caller's screen for ExitDelay before the
// host's next screen takes their place; a key ends the moment. Only a caller who
// is there to read them waits: none after a hang-up or a lost line (the carrier,
// Alt+H, Alt+L, SIGHUP), for a caller who reads nothing, or in a run for nobody or
// a local session, whose screen nothing follows. The platform's own wait, not the
// kit's: an ending door acts on no sysop key and no lost carrier any more.
void ShowLastTexts(bool hangUp) {
  kit::Line& line = kit::CurrentLine();
  if (kitControl.exitDelay == 0 || hangUp || kitControl.noCaller || line.Kind() == kit::LineKind::kNone) return;
  if (kitControl.exitReason == KitExitReason::kCarrierLost || line.CarrierLost() || line.OutputRefused()) return;
  const int64_t deadline = kit::CurrentClock().NowMs() + int64_t(kitControl.exitDelay) * 1000;
  kit::KeyOrigin origin = kit::KeyOrigin::kLine;
  for (int64_t left; (left = deadline - kit::CurrentClock().NowMs()) > 0;) {
    if (line.WaitForKey(int(left), &origin) != kit::kNoKey) return;  // a key, or the line went
  }
}

}  // namespace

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
    if (!moved) KitTellSysop("Unable to return to " + moved.ToString());
  }

  // After the hook, which gives the caller's own security level back; before the
  // log closes. A drop file the BBS does not take back is left as it is.
  kit::Status written;
  if (!kit::WriteBackDropFile(kitControl, &written) && !written)
    KitTellSysop("Unable to write the drop file back: " + written.ToString());

  KitAskBbsToHangUp(code);

  // After the write-back and before the hang-up, so the closing line tells how the
  // session really ended.
  KitLogClose(code);

  // Last, once what the BBS reads back is written: a caller who hangs up now, or
  // a host that kills the door, loses nothing.
  ShowLastTexts(hangUp);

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
