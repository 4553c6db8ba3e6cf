#include "session/session_flow.h"

#include <cstdio>
#include <cstring>

#include "common/names.h"
#include "common/prompts.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "session/lockout.h"
#include "session/main_menu.h"
#include "store/record_access.h"
#include "voting/voting.h"

namespace {

constexpr char kLevelTooLow[] = "\n\r\n`bright`Your security level is not high enough to let you into BaLlOtRa!\n\r\n";
constexpr char kNoUserFile[] = "Unable to access user file. File may be locked or full.\n\r";
constexpr char kTitle[] = "BaLlOtRa v3.2\n\r";

constexpr SchemeText kForcedNotice{
    "`bright green`BaLlOtRa v3.2\n\r\n`bright red`The Sysop has posted forced questions.\n\r"
    "You will have to answer them now!\n\r\n",
    "`bright`BaLlOtRa v3.2\n\r\n`bright black`The Sysop has posted forced questions`white`.\n\r"
    "`bright black`You will have to answer them now`white`!\n\r\n"};
constexpr SchemeText kHeadingColour{"`bright green`", "`bright`"};
constexpr SchemeText kNoNewColour{"`bright red`", "`bright black`"};
constexpr SchemeText kEnterPrompt{
    "`bright red`\n\rEnter BaLlOtRa? (Y/[N]):",
    "`bright black`\n\rEnter BaLlOtRa`white`? (`bright black`Y`white`/[`bright black`N`white`]):"};
constexpr SchemeText kGoVotePrompt{
    "`bright red`\n\rGo Vote? ([Y]/N):",
    "`bright black`\n\rGo Vote`white`? ([`bright black`Y`white`]/`bright black`N`white`):"};
constexpr SchemeText kEnterAnywayPrompt{
    "`bright red`\n\rEnter BaLlOtRa Anywayz? (Y/[N]):",
    "`bright black`\n\rEnter BaLlOtRa Anywayz`white`? (`bright black`Y`white`/[`bright black`N`white`]):"};
constexpr SchemeText kVotedOn{"\n\r\n`bright red`You have voted on %d question(s)\n\r\n",
                              "\n\r\n`bright black`You have voted on `bright`%d`bright black` question(s)\n\r\n"};
constexpr SchemeText kReturning{"`bright green`Returning ...", "`bright black`Returning ..."};

// Every exit from the entry modes: back to the BBS, the line kept.
[[noreturn]] void LeaveDoor() { KitExit(10, false); }

bool AnsweredYes(const SchemeText& prompt) {
  Say(prompt);
  char key = KitGetAnswer("YN\n\r");
  KitPrintf(key == 'Y' ? " Yes\n\r" : " No\n\r");
  return key == 'Y';
}

// The enter prompt closes modes 1 and 3: Y goes on to the menu, anything else leaves.
void EnterOrLeave(const SchemeText& prompt) {
  if (!AnsweredYes(prompt)) LeaveDoor();
  Say(kHeadingColour);
  sessionState.ForcedMode = kForcedModeNone;
}

void VoteThenMaybeEnter(bool ask) {
  SceneBreak();
  Say(kHeadingColour);
  KitPrintf("%s\n", kTitle);
  PressEnterPause();
  Say(kHeadingColour);
  VoteOnQuestions(1);
  if (!ask) LeaveDoor();
  EnterOrLeave(kEnterPrompt);
}

void AskIfNew() {
  SceneBreak();
  Say(kHeadingColour);
  KitPrintf(kTitle);
  if (CountNewQuestions() > 0) {
    Say(kGoVotePrompt);
    char key = KitGetAnswer("YN\n\r");
    if (key == 'N') {
      KitPrintf(" No\n\r");
      LeaveDoor();
    }
    KitPrintf(" Yes\n\r");
    Say(kHeadingColour);
    VoteOnQuestions(1);
    EnterOrLeave(kEnterPrompt);
  } else {
    Say(kNoNewColour);
    EnterOrLeave(kEnterAnywayPrompt);
  }
}

void RunEntryMode() {
  // clang-format off
  switch (sessionState.ForcedMode) {
    case kForcedModeVoteThenAsk: VoteThenMaybeEnter(true); break;
    case kForcedModeVoteOnly: VoteThenMaybeEnter(false); break;
    case kForcedModeQuiet:
      SceneBreak();
      Say(kHeadingColour);
      VoteOnQuestions(1);
      LeaveDoor();
    case kForcedModeAskIfNew: AskIfNew(); break;
    case kForcedModeCount:
      SceneBreak();
      Say(kHeadingColour);
      KitPrintf(kTitle);
      CountNewQuestions();
      PressEnterPause();
      LeaveDoor();
    default: break;
  }
  // clang-format on
}

// The paging hours as the kit holds them for today; a window that wraps past
// midnight, or starts where it ends, allows no page at all.
void ApplyPagingHours() {
  std::tm now = kit::CurrentClock().LocalTime(kit::CurrentClock().NowSeconds());
  int16_t minutes = int16_t(now.tm_hour * 60 + now.tm_min);
  if (minutes < kitControl.pagingStart || minutes >= kitControl.pagingEnd) votingSettings.AllowPage = 0;
}

void ApplyRights() {
  if (IsSysop()) {
    votingSettings.AnswerAdding = kOptional;
    votingSettings.MultipleAdds = kOptional;
    votingSettings.NoSameAnswer = 0;
    votingSettings.AllowAnonymous = 1;
    votingSettings.MultipleAnswers = 1;
  } else if (kitControl.securityLevel < uint16_t(votingSettings.AddSecurity)) {
    votingSettings.AllowAdd = 0;
  }
}

void ForcedVote() {
  SceneBreak();
  Say(kForcedNotice);
  PressEnterPause();
  sessionState.ForcedMode = int16_t(sessionState.ForcedMode + kForcedVoteOffset);
  VoteOnQuestions(1);
  sessionState.ForcedMode = int16_t(sessionState.ForcedMode - kForcedVoteOffset);
}

}  // namespace

void OnDoorExit() {
  SaveUserRecord();
  char line[64];
  std::snprintf(line, sizeof line, "User has voted on %d question(s)", int(sessionState.VotesThisSession));
  KitLogWrite(line);
  if (sessionState.ForcedMode != kForcedModeQuiet) {
    Say(kVotedOn, int(sessionState.VotesThisSession));
    Say(kReturning);
  }
  kitControl.securityLevel = sessionState.SavedSecurity;
}

void RunSession() {
  const char* name = votingSettings.UseHandles ? kitControl.callerAlias : kitControl.callerName;
  std::snprintf(sessionState.LookupName, sizeof sessionState.LookupName, "%s", name);
  TrimSpaces(sessionState.LookupName);

  CheckLockout(sessionState.LookupName);
  if (kitControl.securityLevel < uint16_t(votingSettings.MinSecurity)) {
    KitPrintf(kLevelTooLow);
    PressEnterPause();
    KitExit(10, true);
  }
  ApplyPagingHours();
  ApplyRights();

  if (kit::Status why; !LoadUserRecord(&why)) {
    KitTellSysop("Unable to access user file " + why.ToString());
    KitPrintf(kNoUserFile);
    PressEnterPause();
    KitExit(1, false);
  }
  kitControl.beforeExitHook = OnDoorExit;

  if (IsSysop())
    votingSettings.ViewUnanswered = kFilterVoted | kFilterUnvoted;
  else if (CountForcedQuestions() > 0)
    ForcedVote();

  RunEntryMode();
  RunMainMenu();
}
