// The status line: the console's last row, for the sysop alone. The rows above it
// are a scroll region, so the caller's screen scrolls on the console without
// taking the status line along.
#include <cstdio>
#include <string>

#include "doorkit/kit.h"
#include "doorkit/kit_internal.h"

namespace {

constexpr int64_t kRefreshMs = 60'000;
// Less room than this after a layout, and the credit is left out.
constexpr size_t kCreditRoomMin = 12;

struct Layout {
  uint8_t colour;
  // name, level, minutes, node, rate, help; the name's width is in the format.
  const char* format;
  const char* help;
};

// clang-format off
constexpr Layout kLayouts[] = {
    // kStandard
    {0x70, " %-20.20s  Lvl %-5u  Time %-4d  Node %-3u %-6s  %s", "Alt: C H L J K D  Up Dn"},
    // kRemoteAccess
    {0x1F, " %-22.22s Sec:%-5u Left:%4d Line:%-3u %-6s %s", "[Alt] Chat Hang Lock Jump Kbd Drop"},
    // kWildcat
    {0x4F, " %-18.18s \263 Sec %-5u \263 %4d min \263 Node %-3u \263 %-6s \263 %s", "Alt C/H/L/J/K/D"},
    // kPcBoard
    {0x30, " %-20.20s Sec(%u) Time(%d) Node(%u) %s  %s", "Alt-C=Chat H=Hang L=Lock J=Shell K=Kbd D=Door"},
};
// clang-format on

bool shown = false;      // the door asked for it (statusRefresh) or a console wants it
bool drawnOnce = false;  // the scroll region is in place on this console
int64_t nextDrawMs = 0;
uint16_t drawnLevel = 0;
int16_t drawnTime = 0;
std::string notice;

// At most width bytes: the credit cut after its last whole word that fits.
std::string CutToWords(std::string text, size_t width) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() <= width) return text;
  size_t blank = text.rfind(' ', width);
  text.resize(blank == std::string::npos ? width : blank);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string KitStatusLineText(const KitControl& c, int columns, std::string_view noticeText) {
  const size_t width = columns > 1 ? size_t(columns - 1) : 0;  // the last cell would wrap
  const Layout& layout = kLayouts[size_t(c.personality) < std::size(kLayouts) ? size_t(c.personality) : 0];
  std::string rate = c.baudRate == 0 ? "Local" : std::to_string(c.baudRate);
  std::string help = noticeText.empty() ? layout.help : std::string(noticeText);
  if (noticeText.empty() && KitLocalKeyboardOff()) help = "[Kbd off] " + help;
  char line[256];
  std::snprintf(line, sizeof line, layout.format, KitWithoutControlBytes(c.callerName).c_str(),
                unsigned(c.securityLevel), int(c.timeLeft), unsigned(c.nodeNumber), rate.c_str(), help.c_str());
  std::string text = line;
  if (text.size() < width) {
    std::string credit = KitWithoutControlBytes(c.statusCredit);
    size_t room = width - text.size();
    if (!credit.empty() && room >= kCreditRoomMin + 2) {
      credit = CutToWords(credit, room - 2);
      if (credit.size() >= kCreditRoomMin) text += "  " + credit;
    }
  }
  text.resize(width, ' ');
  return text;
}

std::string KitStatusLineBytes(const KitControl& c, int rows, int columns, std::string_view noticeText) {
  if (rows < 2) rows = 2;
  const Layout& layout = kLayouts[size_t(c.personality) < std::size(kLayouts) ? size_t(c.personality) : 0];
  // Save the cursor (and colour), keep the scroll region off the last row, draw
  // there, and put the cursor and colour back as they were.
  return "\0337\033[1;" + std::to_string(rows - 1) + "r\033[" + std::to_string(rows) + ";1H" +
         KitAnsiColourFrom(layout.colour) + KitStatusLineText(c, columns, noticeText) + "\0338";
}

void KitDrawStatusLine() {
  kit::Platform& platform = kit::CurrentPlatform();
  if (!kitControl.initialised || !platform.HasConsole()) return;
  shown = true;
  int rows = 25, columns = 80;
  platform.ConsoleSize(&rows, &columns);
  std::string bytes;
  // A cursor on the last row would be outside the scroll region, where nothing
  // scrolls; one line feed and back up brings it inside.
  if (!drawnOnce) bytes = "\n\033[A";
  drawnOnce = true;
  bytes += KitStatusLineBytes(kitControl, rows, columns, notice);
  platform.SendToConsole(bytes);
  drawnLevel = kitControl.securityLevel;
  drawnTime = kitControl.timeLeft;
  nextDrawMs = platform.NowMs() + kRefreshMs;
  kitControl.statusRefresh = false;
}

void KitServeStatusLine() {
  if (!kitControl.initialised) return;
  if (!shown && !kitControl.statusRefresh) return;
  kit::Platform& platform = kit::CurrentPlatform();
  if (kitControl.statusRefresh || kitControl.securityLevel != drawnLevel || kitControl.timeLeft != drawnTime ||
      platform.NowMs() >= nextDrawMs)
    KitDrawStatusLine();
}

bool KitStatusLineShown() { return shown; }

void KitSetStatusNotice(std::string_view text) {
  notice = KitWithoutControlBytes(text);
  if (shown) KitDrawStatusLine();
}

void KitResetStatusLine() {
  shown = false;
  drawnOnce = false;
  nextDrawMs = 0;
  drawnLevel = 0;
  drawnTime = 0;
  notice.clear();
}
