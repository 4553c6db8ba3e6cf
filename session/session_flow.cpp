#include "session/session_flow.h"

#include "doorkit/kit.h"
#include "session/state.h"

namespace {

constexpr SchemeText kGreeting{
    "`bright green`BaLlOtRa v3.2\n\r\n`green`Welcome, `bright green`%s`green`.\n\r"
    "Security level %u, %d minute(s) left, %s terminal.\n\r\n",
    "`bright`BaLlOtRa v3.2\n\r\n`bright black`Welcome, `white`%s`bright black`.\n\r"
    "Security level `white`%u`bright black`, `white`%d`bright black` minute(s) left, `white`%s`bright black` terminal.\n\r\n"};

const char* TerminalType() {
  if (kitControl.ripOn) return "RIP";
  if (kitControl.avatarOn) return "AVATAR";
  if (kitControl.ansiOn) return "ANSI";
  return "plain";
}

}  // namespace

// TODO(session): the lockout test, the user record, the forced vote, the entry
// modes and the main menu replace this greeting.
void RunSession() {
  SceneBreak();
  Say(kGreeting, kitControl.callerName, unsigned(kitControl.securityLevel), int(kitControl.timeLeft),
      TerminalType());
  PressEnterPause();
  KitExit(0, false);
}
