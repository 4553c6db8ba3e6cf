#include "session/startup.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/platform/platform.h"
#include "session/command_line.h"
#include "session/session_flow.h"
#include "store/pack.h"

namespace {

constexpr char kCredit[] = "BaLlOtRa v3.2 - the voting booth door: vote on polls, see results, post yours!";
static_assert(sizeof kCredit - 1 == 78, "the status line credit is 78 characters");

// The exit hook until OnDoorExit takes its place: an end before the caller's record
// is loaded (locked out, level too low) must give the BBS his own level back in the
// drop file too, never the one -S lent him for the session.
void GiveBackOwnSecurity() { kitControl.securityLevel = sessionState.SavedSecurity; }

}  // namespace

namespace {

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

void NoDropFileHandler() {
  kit::CurrentProcess()
      .WriteOutput("\nBaLlOtRa v3.2 - No dropfile found!\nTo start in Local mode type:\nBALLOTRA -L\n")
      .IgnoreError();
  const KitDropFileSearch search = KitDropFileSearched();
  KitTellSysop("No drop file found in " + Listed(search.places) + "; looked for " + Listed(search.names) +
               ", in any case");
  kit::ExitProcess(10);
}

// The DOS door raised a multiplexer interrupt here; nothing on Linux answers it.
void KernelIdleHook() {}

namespace {

// `ballotra attach N [directory]`: the sysop's terminal joins node N's console. A
// word, not an option, so no BBS's command line can start it by accident.
void RunAttachCommand(int argc, const char* const* argv) {
  if (argc < 2 || strcasecmp(argv[1], "attach") != 0) return;
  const AttachArguments attach = ReadAttachArguments(argc, argv);
  KitAttachConsole(attach.node, attach.directory);
}

}  // namespace

void CheckConfiguration(int argc, const char* const* argv) {
  kit::Process& process = kit::CurrentProcess();
  InstallDoorConfiguration();
  // -C as a session takes it; the other options change nothing that is read here.
  ReadCommandLine(argc, argv, [] {});
  if (kitControl.configReader == nullptr) {
    std::string here = process.CurrentDirectory();
    process
        .WriteError("ballotra: no " + std::string(kConfigFileName) + " in " + (here.empty() ? "." : here) +
                    " (in any case): the door reads no configuration file and keeps every default\n")
        .IgnoreError();
    kit::ExitProcess(1);
  }
  std::vector<std::string> report;
  kit::Status read = KitCheckConfiguration(VotingKeywordRules(), &report);
  if (!read) {
    process.WriteError("ballotra: Unable to access configuration file " + read.ToString() + "\n").IgnoreError();
    kit::ExitProcess(1);
  }
  std::string text;
  for (const std::string& line : report) text += line + "\n";
  text += kitControl.configFileName;
  text += report.empty() ? ": no problems\n"
                         : ": " + std::to_string(report.size()) + (report.size() == 1 ? " problem\n" : " problems\n");
  const bool written = process.WriteOutput(text).ok();
  kit::ExitProcess(report.empty() && written ? 0 : 1);
}

void RunDoor(int argc, const char* const* argv) {
  RunAttachCommand(argc, argv);
  InstallDoorConfiguration();
  kitControl.personality = KitPersonality::kStandard;
  kitControl.loggingDisabled = true;
  kitControl.noDropFileHook = NoDropFileHandler;
  kitControl.disableFlags |= kKeepPortSpeed | kNoLocalNamePrompt;

  std::strcpy(kitControl.programName, "BaLlOtRa");  // before the command line: its errors carry the name
  ReadCommandLine(argc, argv, LocalLogin);

  if (sessionState.MaintenanceRun) {
    KitInit();
    PackFiles();
    KitExit(10, false);
  }

  KitInit();
  sessionState.SavedSecurity = kitControl.securityLevel;
  if (sessionState.SecurityOverride != -1) {
    kitControl.securityLevel = uint16_t(sessionState.SecurityOverride);
    kitControl.beforeExitHook = GiveBackOwnSecurity;
  }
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
