// What the kit's own modules share with each other and with the test fake; the
// door never includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/kit.h"

// The kit's names, used for every empty entry of colourNames and logTexts.
extern const char* const kKitDefaultColourNames[kKitColourNameCount];
extern const char* const kKitDefaultLogTexts[kKitLogTextCount];
// Fills the empty colourNames and logTexts entries with the defaults (KitInit runs it).
void KitFillDefaultTexts();

// Starts the kit unless it runs already; every kit operation begins with it.
inline void KitEnsureStarted() {
  if (!kitControl.initialised) KitInit();
}

// Back to the state of a fresh process, kitControl aside: the output buffer and
// the local screen's colour, the type-ahead, the exit guard. For tests.
void KitResetInternals();
void KitResetOutput();
void KitResetInput();
void KitResetExit();
// What the last configuration read kept back, and the start directory.
void KitResetConfig();

// Every byte for the caller's line goes through here: as it is, or from code page
// 437 to UTF-8 for a caller whose terminal takes UTF-8 (kitControl.callerUtf8).
void KitSendToLine(std::string_view bytes);

// True while the console's cursor is at the start of a line that the kit's texts
// have written nothing on, as at the start.
bool KitConsoleOnFreshLine();

// The local screen's own colour follows KitSetColour separately from the caller's.
void KitForgetLocalColour();

// Keys read while the kit waited for something else (KitIdleWait, KitAutodetect).
void KitPushTypeAhead(char key, kit::KeyOrigin origin);

// The kit's timers: the time limit (timeLeft down by one a minute from here, the
// warnings of the last three minutes, exit 3 at zero) and, for a remote caller,
// the inactivity time-out (a warning 10 seconds before, exit 4). KitInit starts
// them last; until then, as in tests that set the kit up themselves, none runs.
void KitStartTimers();
void KitResetTimers();
// A key came, from the caller or the console: inactivity starts afresh.
void KitNoteKey();
// The door has read a key: what was on the screen before has had its reader.
void KitKeyRead();
// True once after a time warning that the door has read no key since: a clear
// of the screen now would take it away before the caller saw it (one shown on
// entry, before the first screen).
bool KitTakeUnreadWarning();
// Holds the screen for kitControl.exitDelay (nothing when 0, or in a run for
// nobody), the kernel served: Enter ends the hold, any other key ends it too and
// stays for what follows.
void KitHoldForReading();
// While paused the caller is not idle, however long it lasts: a wait of the door's
// own (a held data file, a page) or a chat. Pauses nest; the idle time from before
// the first pause counts on after the last resume.
void KitPauseInactivity();
void KitResumeInactivity();
bool KitInactivityPaused();
struct KitInactivityOff {
  KitInactivityOff() { KitPauseInactivity(); }
  ~KitInactivityOff() { KitResumeInactivity(); }
  KitInactivityOff(const KitInactivityOff&) = delete;
  KitInactivityOff& operator=(const KitInactivityOff&) = delete;
};

// The longest the kit may wait for a key before its next kernel pass: the time to
// the next timer event, -1 (forever) when none is due.
int KitKernelWaitMs();
// A wait of leftMs, cut short where a timer falls due first.
int KitBoundWaitMs(int64_t leftMs);
// True from the start of KitExit: the before-exit hook is running.
bool KitExiting();
// Ends the door for a lost carrier (exit code 1); from a wait that saw it go.
[[noreturn]] void KitCarrierGone();

// The log's texts by their index in kitControl.logTexts and kKitDefaultLogTexts.
// The values are fixed: a program's replaced texts are stored by these indexes. The
// first five are the kernel's exit reasons, in KitExitReason's order.
enum class KitLogText : int {
  kCarrierLost = 0,
  kSysopHangUp = 1,
  kTimeUp = 2,
  kInactivity = 3,
  kSysopReturn = 4,
  kExitCode = 5,  // the door's own KitExit, with its code
  kShellStart = 6,
  kShellEnd = 7,
  kPaging = 8,
  kChatStart = 9,
  kChatEnd = 10,
  kEntering = 11,  // with callerName
  kChatReason = 12,
  kNoKitExit = 13,
};
static_assert(int(KitLogText::kNoKitExit) + 1 == kKitLogTextCount);
static_assert(int(KitExitReason::kSysopReturn) - int(KitExitReason::kCarrierLost) == int(KitLogText::kSysopReturn));

// One of the kit's event lines, kCarrierLost to kEntering, once KitLogOpen has opened
// the log (false before, or for any other text). kEntering names callerName; kPaging
// is followed by kChatReason with chatReason, that line's text cut to 67 characters.
bool KitLogEvent(KitLogText text, const char* chatReason = "");
// The closing line for kitControl.exitReason (kExitCode with code after an ordinary
// KitExit); afterwards the log counts as closed. Nothing when it is not open.
void KitLogClose(int code);
void KitResetLog();

// For KitExit: after the sysop's hang-up (code 2) a BBS that takes no errorlevel
// is asked to hang up too, with an empty hangup.now in the node directory that
// SBBSNODE names. Nothing for another code or without such a directory; what
// fails is told to the sysop with its cause (KitTellSysop).
void KitAskBbsToHangUp(int code);

// For Platform::SetEndHook: a door that ends without KitExit is ended by the kit
// (exit code 6), so the caller's data is saved and the log closed all the same.
void KitEndedWithoutExit();

// The sysop's keys, from the console only. An Alt key comes from a terminal as ESC
// and the letter (either case), the cursor keys as ESC [ A / ESC [ B or ESC O A /
// ESC O B. Pure: kPrefix while bytes could still become one, kDone with *key set.
enum class SysopKey { kChat, kHangUp, kLockOut, kShell, kKeyboard, kReturnToBbs, kMoreTime, kLessTime };
enum class SysopMatch { kNo, kPrefix, kDone };
SysopMatch KitMatchSysopKey(std::string_view bytes, SysopKey* key);
// How long the rest of a sequence may take after its ESC; a lone ESC then is a key.
constexpr int kKitEscapeWaitMs = 60;

// The kit's one wait for a key: the platform's, a lost carrier served, and keys
// from the console read for the sysop's keys, which act at once and are not
// returned. Other console keys type as the caller's own (none while the sysop has
// switched the local keyboard off). Waits up to timeoutMs in all (-1: forever).
int KitWaitForKey(int timeoutMs, kit::KeyOrigin* origin);
// The same wait without acting: kKitSysopKeyCame with *sysop set when a sysop key
// came (chat reads its keys so, to end on Alt+C or Esc).
constexpr int kKitSysopKeyCame = -10;
int KitReadKeyOrSysop(int timeoutMs, kit::KeyOrigin* origin, SysopKey* sysop);
// Does what a sysop key asks (ends the door for hang-up, lock-out, back to BBS).
void KitDoSysopKey(SysopKey key);
// True when the sysop locked the caller out: KitExit writes level 0 back.
bool KitLockedOut();
bool KitLocalKeyboardOff();
void KitResetSysop();

// Chat between the sysop and the caller, until Alt+C or Esc on the console. A
// chat asked for inside a chat or a shell does nothing.
void KitChat();
int KitChatsHeld();  // chats so far, so a page can tell that it was answered
// The shell on the door's own terminal (Alt+J); refused on any other console.
void KitSysopShell();

// Cursor up and down: minutes more or less for the caller, held to 0..32767.
void KitAddMinutes(int minutes);

// The status line: its text for a layout (columns wide, no escape sequences), and
// the bytes that put it on the console's last row (rows by columns) without moving
// the cursor. notice, when not empty, takes the line after the caller's name (a page).
std::string KitStatusLineText(const KitControl& c, int columns, std::string_view notice);
std::string KitStatusLineBytes(const KitControl& c, int rows, int columns, std::string_view notice);
// Draws it now when it is due: each minute, on statusRefresh, when level or time
// changed. KitKernel runs it.
void KitServeStatusLine();
void KitSetStatusNotice(std::string_view notice);  // "" takes it away
bool KitStatusLineShown();
// At the end, on the door's own terminal: the scroll region off, the last row blank.
void KitTakeDownStatusLine();
void KitResetStatusLine();
// One of the colour words KitParseColour knows (kitControl.colourNames), in any case.
bool KitIsColourWord(std::string_view word);
// ANSI colour from nothing known to attribute.
std::string KitAnsiColourFrom(uint8_t attribute);
