#include "session/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/platform.h"
#include "session/command_line.h"
#include "session/session_flow.h"
#include "store/pack.h"

namespace {

constexpr char kCredit[] = "BaLlOtRa v3.2 - the voting booth door: vote on polls, see results, post yours!";
static_assert(sizeof kCredit - 1 == 78, "the status line credit is 78 characters");

// The file names the configuration file may have in the door's directory. Linux
// is case-sensitive where DOS was not, so the all-lower-case name is accepted
// too; the upper-case one wins when both exist.
constexpr const char* kConfigFileNames[] = {"BALLOTRA.CFG", "ballotra.cfg"};

void InstallConfigReader() {
  kitControl.configReader = nullptr;
  std::strcpy(kitControl.configFileName, kConfigFileNames[0]);
  for (const char* name : kConfigFileNames) {
    if (kit::CurrentPlatform().IsRegularFile(name)) {
      kitControl.configReader = KitConfigReader;
      std::strcpy(kitControl.configFileName, name);
      return;
    }
  }
}

}  // namespace

void NoDropFileHandler() {
  std::fputs("\nBaLlOtRa v3.2 - No dropfile found!\n", stdout);
  std::fputs("To start in Local mode type:\nBALLOTRA -L\n", stdout);
  std::fflush(stdout);
  kit::CurrentPlatform().Exit(10);
  std::abort();  // Exit does not return; the compiler cannot see that through the virtual call
}

// The DOS door raised a multiplexer interrupt here; nothing on Linux answers it.
void KernelIdleHook() {}

void RunDoor(int argc, const char* const* argv) {
  InstallConfigReader();
  kitControl.personality = KitPersonality::kStandard;
  kitControl.customKeywordHandler = ApplyVotingKeyword;
  kitControl.loggingDisabled = true;
  kitControl.noDropFileHook = NoDropFileHandler;
  kitControl.disableFlags |= kKeepPortSpeed | kNoLocalNamePrompt;

  ReadCommandLine(argc, argv, LocalLogin);
  std::strcpy(kitControl.programName, "BaLlOtRa");

  if (sessionState.MaintenanceRun) {
    KitInit();
    PackFiles();
    KitExit(10, false);
  }

  KitInit();
  sessionState.SavedSecurity = kitControl.securityLevel;
  if (sessionState.SecurityOverride != -1) kitControl.securityLevel = uint16_t(sessionState.SecurityOverride);
  kitControl.statusRefresh = true;
  KitKernel();
  if (sessionState.AutodetectTerminal) KitAutodetect();
  kitControl.kernelHook = KernelIdleHook;
  std::strcpy(kitControl.statusCredit, kCredit);
  if (kitControl.ripOn) kitControl.ansiOn = true;

  // A maintenance run cut short may have left the data files half replaced.
  if (!FinishInterruptedPack()) KitExit(1, false);
  RunSession();
}
