/*
 * Holds the control record the kit's modules share and the stock colour names and log texts behind
 * it. Filling touches only empty entries, so texts a door set beforehand survive. The rest resets
 * the modules' own state in one call and attaches a console client to a node through a socket
 * named after its number.
 */
#include <cstring>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"

KitControl kitControl;

const char* const kKitDefaultColourNames[kKitColourNameCount] = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};

// Order matters: KitLogText values index this table, so entry 11 must stay the entering line,
// whose %s takes callerName.
const char* const kKitDefaultLogTexts[kKitLogTextCount] = {
    "Carrier lost, exiting door",
    "System operator terminating call, exiting door",
    "User's time limit expired, exiting door",
    "User keyboard inactivity time limit exceeded, exiting door",
    "System operator returning user to BBS, exiting door",
    "Exiting door with errorlevel %d",
    "Invoking operating system shell",
    "Returning from operating system shell",
    "User paging system operator",
    "Entering sysop chat mode",
    "Terminating sysop chat mode",
    "%s entering door",
    "Reason for chat: %s",
    "Exiting door",
};

namespace {

template <size_t N>
void FillEmpty(char (&entry)[N], const char* text) {
  if (entry[0] != '\0') return;
  std::strncpy(entry, text, N - 1);
  // strncpy writes no terminator when text has N - 1 characters or more; such a text is cut to N -
  // 1.
  entry[N - 1] = '\0';
}

}  // namespace

void KitFillDefaultTexts() {
  for (int i = 0; i < kKitColourNameCount; ++i) FillEmpty(kitControl.colourNames[i], kKitDefaultColourNames[i]);
  for (int i = 0; i < kKitLogTextCount; ++i) FillEmpty(kitControl.logTexts[i], kKitDefaultLogTexts[i]);
}

void KitResetInternals() {
  KitResetOutput();
  KitResetInput();
  KitResetExit();
  KitResetLog();
  KitResetConfig();
  KitResetTimers();
  KitResetSysop();
  KitResetStatusLine();
  kit::ForgetLoadedDropFile();
}

// A bare file name, node 2 giving ballotra-node2.sock; the directory travels separately.
std::string KitConsoleSocketName(int node) { return "ballotra-node" + std::to_string(node) + ".sock"; }

void KitAttachConsole(int node, const char* directory) {
  if (node < 1) {
    kit::CurrentProcess().WriteError("ballotra attach: there is no node " + std::to_string(node) + "\n").IgnoreError();
    kit::ExitProcess(1);
  }
  kit::RunAttachClient(node, KitConsoleSocketName(node), directory);
}
