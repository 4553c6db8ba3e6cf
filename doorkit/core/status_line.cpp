// The status line: the console's last row, for the sysop alone. The rows above it
// are a scroll region, so the caller's screen scrolls on the console without
// taking the status line along.
#include <cstdio>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr int64_t kRefreshMs = 60'000;

struct Layout {
  uint8_t colour;
  // name, level, minutes, node, rate, help; the name's width is in the format.
  const char* format;
  const char* help;
};

// clang-format off
constexpr Layout kLayouts[] = {
    // kStandard
    {0x70, " %-18.18s Lvl %-5u Time %-5d Node %-3u %-6s %s", "Alt:CHLJKD Up/Dn"},
    // kRemoteAccess
    {0x1F, " %-18.18s Sec:%-5u Left:%-5d Line:%-3u %-6s %s", "[Alt] C H L J K D"},
    // kWildcat
    {0x4F, " %-.16s \263 Sec %u \263 %d min \263 Node %u \263 %s \263 %s", "Alt C/H/L/J/K/D"},
    // kPcBoard
    {0x30, " %-.16s Sec(%u) Time(%d) Node(%u) %s %s", "Alt-C/H/L/J/K/D"},
};
// clang-format on

bool shown = false;      // the door asked for it (statusRefresh) or a console wants it
bool drawnOnce = false;  // the scroll region is in place on this console
int64_t nextDrawMs = 0;
uint16_t drawnLevel = 0;
int16_t drawnTime = 0;
std::string notice;

}  // namespace

std::string KitStatusLineText(const KitControl& c, int columns, std::string_view noticeText) {
  const size_t width = columns > 1 ? size_t(columns - 1) : 0;  // the last cell would wrap
  const Layout& layout = kLayouts[size_t(c.personality) < std::size(kLayouts) ? size_t(c.personality) : 0];
  std::string rate = c.baudRate == 0 ? "Local" : std::to_string(c.baudRate);
  if (!noticeText.empty()) {
    // A page: who and why, in full, over the whole line.
    std::string text(1, ' ');
    text.append(KitWithoutControlBytes(c.callerName)).append(": ").append(noticeText);
    text.resize(width, ' ');
    return text;
  }
  std::string help = layout.help;
  if (KitLocalKeyboardOff()) help = "Kbd off " + help;
  char line[256];
  std::snprintf(line, sizeof line, layout.format, KitWithoutControlBytes(c.callerName).c_str(),
                unsigned(c.securityLevel), int(c.timeLeft), unsigned(c.nodeNumber), rate.c_str(), help.c_str());
  std::string text = line;
  // The credit goes whole where there is room for it (a wide console), else not
  // at all: a credit cut off mid-sentence says less than none.
  std::string credit = KitWithoutControlBytes(c.statusCredit);
  while (!credit.empty() && credit.back() == ' ') credit.pop_back();
  if (!credit.empty() && text.size() + 2 + credit.size() <= width) text += "  " + credit;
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
  if (!kitControl.initialised || !kit::CurrentConsole().HasConsole()) return;
  shown = true;
  int rows = 25, columns = 80;
  kit::CurrentConsole().ConsoleSize(&rows, &columns);
  std::string bytes;
  // A cursor on the last row would be outside the scroll region, where nothing
  // scrolls; one line feed and back up brings it inside.
  if (!drawnOnce) bytes = "\n\033[A";
  drawnOnce = true;
  bytes += KitStatusLineBytes(kitControl, rows, columns, notice);
  kit::CurrentConsole().SendToConsole(bytes);
  drawnLevel = kitControl.securityLevel;
  drawnTime = kitControl.timeLeft;
  nextDrawMs = kit::CurrentClock().NowMs() + kRefreshMs;
  kitControl.statusRefresh = false;
}

void KitServeStatusLine() {
  if (!kitControl.initialised) return;
  if (!shown && !kitControl.statusRefresh) return;
  if (kitControl.statusRefresh || kitControl.securityLevel != drawnLevel || kitControl.timeLeft != drawnTime ||
      kit::CurrentClock().NowMs() >= nextDrawMs)
    KitDrawStatusLine();
}

bool KitStatusLineShown() { return shown; }

void KitSetStatusNotice(std::string_view text) {
  notice = KitWithoutControlBytes(text);
  if (shown) KitDrawStatusLine();
}

void KitTakeDownStatusLine() {
  if (!drawnOnce || !kit::CurrentConsole().HasConsole()) return;
  int rows = 25, columns = 80;
  kit::CurrentConsole().ConsoleSize(&rows, &columns);
  // The terminal goes back to a shell that knows nothing of the scroll region or of
  // the last row: the whole screen scrolls again, and that row is blank.
  kit::CurrentConsole().SendToConsole("\0337\033[r\033[" + std::to_string(rows) + ";1H\033[0m\033[2K\0338");
  drawnOnce = false;
  shown = false;
}

void KitResetStatusLine() {
  shown = false;
  drawnOnce = false;
  nextDrawMs = 0;
  drawnLevel = 0;
  drawnTime = 0;
  notice.clear();
}
