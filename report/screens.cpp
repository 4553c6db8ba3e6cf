#include <string>
#include <vector>

#include "common/state.h"
#include "doorkit/kit.h"
#include "report/capture_platform.h"
#include "report/report.h"
#include "voting/voting.h"

namespace report {

std::string RenderScreens(const std::vector<ReportQuestion>& questions, ScreenForm form, CapturePlatform& platform) {
  kit::InstallPlatform(platform.Facets());
  platform.StartCapture();
  platform.TakeCaptured();
  kitControl.ansiOn = form == ScreenForm::kAnsi;
  kitControl.avatarOn = false;
  kitControl.ripOn = false;
  kitControl.callerUtf8 = form == ScreenForm::kPlainUtf8;
  // Nobody's session: never the sysop, whatever SysopSecurity the configuration
  // gives, so an anonymous question keeps its creator to itself.
  kitControl.securityLevel = 0;
  kitControl.callerName[0] = '\0';
  votingSettings.SysopSecurity = 0xFFFF;

  bool first = true;
  for (const ReportQuestion& q : questions) {
    if (!first) KitPrintf("\n\r");
    first = false;
    // As the door's clear leaves it: the colour in force sent whole, since the
    // terminal's colour after a clear (or before a bulletin) is not known.
    kitControl.currentAttribute = -1;
    KitSetColour(ResultsWalkColour());
    DrawResults(q.record, q.boards);
  }
  if (form == ScreenForm::kAnsi && !questions.empty()) KitPuts("\033[0m");
  kitControl.currentAttribute = -1;
  std::string screens = platform.TakeCaptured();
  if (form != ScreenForm::kPlainUtf8) return screens;
  // For terminals and mail: the door's LF CR would leave a stray CR on every line.
  std::string lines;
  lines.reserve(screens.size());
  for (size_t i = 0; i < screens.size(); ++i) {
    lines += screens[i];
    if (screens[i] == '\n' && i + 1 < screens.size() && screens[i + 1] == '\r') ++i;
  }
  return lines;
}

}  // namespace report
