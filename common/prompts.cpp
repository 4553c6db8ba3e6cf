#include "common/prompts.h"

#include <cstdarg>

#include "common/state.h"
#include "doorkit/kit.h"

namespace {

constexpr SchemeText kPressEnter{
    "`bright`Press [ENTER] to continue.",
    "`bright black`Press `white`[`bright black`ENTER`white`]`bright black` to continue`white`.`bright black`"};

}  // namespace

const char* Pick(const SchemeText& text) { return votingSettings.ColorScheme == 1 ? text.tnw : text.def; }

void SayFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  KitVPrintf(format, arguments);
  va_end(arguments);
}

void SceneBreak() {
  if (kitControl.ripOn) {
    KitClearScreen();
    KitPuts("|#|#|#\n\r");  // ends the RIP scene
    // The second clear must be a plain form feed, not the RIP reset again.
    kitControl.ripOn = false;
    KitClearScreen();
    kitControl.ripOn = true;
  } else {
    KitPrintf("\n\n\r");
    KitClearScreen();
  }
}

void PressEnterPause() {
  Say(kPressEnter);
  KitGetAnswer("\n\r");
  KitPrintf("\n\r");
}

void Tell(const char* text) {
  KitPrintf("%s", text);
  PressEnterPause();
}
