/*
 * Draws the name box for a session on the local console, reads a name key by key and puts it,
 * trimmed, into kitControl.callerName. DrawBox leaves the cursor on the first field cell with the
 * box colours active, and the key loop depends on both, since it echoes characters without
 * positioning the cursor first. Enter ends the loop; Esc or a lost console goes to Cancel, which
 * ends the process before callerName is written.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/names.h"
#include "doorkit/kit.h"
#include "doorkit/platform/platform.h"
#include "session/startup.h"

namespace {

// One border, one space and 40 characters of question fill columns 1 to 42, so the field runs from
// 43 to 77.
constexpr int kFieldColumn = 43;
constexpr int kFieldRow = 9;
constexpr int kFieldCells = 35;
constexpr char kCell = '\260';
constexpr char kBoxColour[] = "\033[0;34;46m";  // blue on cyan
constexpr char kNormalColour[] = "\033[0m";
// An empty name leaves callerName empty, which the kit's local set-up fills with
// the sysop's.
constexpr char kKeysHint[] = "Enter starts the session (with no name, under the sysop's). Esc cancels.";
constexpr int kHintRow = 11;

std::string At(int row, int column) {
  char text[16];
  std::snprintf(text, sizeof text, "\033[%d;%dH", row, column);
  return text;
}

std::string Repeat(char c, int count) { return std::string(size_t(count), c); }

void DrawBox(kit::Console& console) {
  std::string box = "\033[2J";
  box += kBoxColour;
  box += At(7, 1) + "\311" + Repeat('\315', 77) + "\273";
  std::string title = "\272 BaLlOtRa v3.2";
  box += At(8, 1) + title + Repeat(' ', 78 - int(title.size())) + "\272";
  box += At(9, 1) + "\272 Starting in local mode input your name: " + Repeat(kCell, kFieldCells) + " \272";
  box += At(10, 1) + "\310" + Repeat('\315', 77) + "\274";
  box += kNormalColour + At(kHintRow, 3) + kKeysHint + kBoxColour;
  box += At(kFieldRow, kFieldColumn);
  console.SendToConsole(box);
}

[[noreturn]] void Cancel(kit::Console& console) {
  // The notice takes 15 cells and the 20 after it make up the field's 35, so what was typed is
  // fully overwritten.
  console.SendToConsole(At(kFieldRow, 1) + "\272 Starting in local mode input your name: \260 Canceled ... " +
                        Repeat(kCell, 20) + " \272" + kNormalColour + At(12, 1));
  kit::ExitProcess(10);
}

char Capitalised(char c, bool capital) {
  if (capital && c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
  if (!capital && c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  return c;
}

}  // namespace

void LocalLogin() {
  kit::Console& console = kit::CurrentConsole();
  DrawBox(console);

  char name[kFieldCells + 1] = {};
  int n = 0;
  // The 35th character sits under the cursor while n stays 34.
  bool full = false;
  for (;;) {
    kit::KeyOrigin origin;
    int key = kit::CurrentLine().WaitForKey(-1, &origin);
    if (key == kit::kNoKey) continue;
    // A console that is gone cannot finish the name; treat it as Esc.
    if (key == kit::kCarrierLost || key == 27) Cancel(console);
    char c = char(key);
    if (c == '\r' || c == '\n') break;
    if (c == '\b' || c == 127) {  // terminals on Linux send DEL for Backspace
      if (n == 0) continue;
      // At n = 34 the cursor is on the last cell, typed or not, so both that cell and the 34th are
      // repainted.
      console.SendToConsole(n == kFieldCells - 1 ? "\b\260\260\b\b" : "\b\260\b");
      --n;
      full = false;
      continue;
    }
    if (c == ' ') {
      console.SendToConsole(std::string(1, kCell));
    } else {
      c = Capitalised(c, n == 0 || name[n - 1] == ' ');
      console.SendToConsole(std::string(1, c));
    }
    name[n++] = c;
    if (n == kFieldCells) {
      // The echo moved the cursor past the field; step back onto its last cell.
      console.SendToConsole("\b");
      n = kFieldCells - 1;
      full = true;
    }
  }
  // Backspace leaves old characters in the array, so the end is set here: at 35 when full,
  // otherwise at n.
  name[full ? kFieldCells : n] = '\0';
  console.SendToConsole(kNormalColour);
  kit::CurrentLine().Flush();
  std::memcpy(kitControl.callerName, name, sizeof name);
  TrimSpaces(kitControl.callerName);
}
