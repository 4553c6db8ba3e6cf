// The door kit: KitControl, the kit's one control record, and the operations the
// door calls. Everything that belongs to being a door lives below this header; the
// door's own code (common, store, voting, manage, session) includes nothing else of
// doorkit/ but this header and platform.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/platform/platform.h"

// What a configuration keyword takes: the reader applies a value by its rule, and
// `ballotra --check-config` judges a value by the same rule.
enum class KitValueKind : uint8_t {
  kNumber,    // decimal digits, from least to most
  kHex,       // hexadecimal digits, up to most
  kWord,      // one of words, in any case
  kPresence,  // no value: the keyword alone switches the setting on
  kText,      // any text; at most `most` characters are kept (0: no limit)
  kColour,    // colour words (KitParseColour) that do not make black on black
  kTwoTimes,  // two times of day, from 0:00 to 24:00: 8:00 22:00
  kLineType,  // a line type of the custom drop file (customLineTypes)
};
struct KitKeywordRule {
  const char* name;  // as the sysop writes it; matched in any case
  KitValueKind kind;
  uint32_t least = 0;
  uint32_t most = 0;
  std::span<const char* const> words = {};  // kWord: the words, in the order the reader numbers them
};

using KitHook = void (*)();
using KitKeywordHandler = void (*)(const char* keyword, const char* value);
using KitComponent = bool (*)();  // the configuration reader, the log open

constexpr int kKitKeywordCount = 49;
constexpr int kKitLineTypeCount = 25;
constexpr int kKitColourNameCount = 12;
constexpr int kKitLogTextCount = 14;

// disableFlags bits the door uses.
constexpr uint16_t kKeepPortSpeed = 0x0010;
constexpr uint16_t kNoLocalNamePrompt = 0x0100;
constexpr uint16_t kNoDtrDisable = 0x0080;

// CallerUTF8: whether the caller's terminal takes UTF-8. kAuto asks a telnet
// client for its terminal type; any other line then counts as code page 437.
enum class KitCallerUtf8 : uint8_t { kAuto, kNo, kYes };

enum class KitPersonality : uint8_t { kStandard, kRemoteAccess, kWildcat, kPcBoard };

// Why the kit ended the door itself; picks the log's closing line. kNoKitExit: the
// door ended without KitExit (main returned), and the kit ended it with code 6.
enum class KitExitReason : uint8_t {
  kDoor,
  kCarrierLost,
  kSysopHangUp,
  kTimeUp,
  kInactivity,
  kSysopReturn,
  kNoKitExit,
};

// Text fields hold their capacity plus the NUL. Defaults are the kit's own, so a
// test starts from a fresh kit with `kitControl = KitControl{};`.
struct KitControl {
  // The caller, from the drop file or the local set-up.
  char callerName[36] = "";
  char callerAlias[36] = "";
  char callerLocation[26] = "";
  char sysopName[40] = "";
  char systemName[40] = "";
  uint16_t securityLevel = 0;
  int16_t timeLeft = 0;  // minutes
  bool ansiOn = false;
  bool avatarOn = false;
  bool ripOn = false;
  uint32_t baudRate = 0;  // 0 in a local session
  uint16_t screenLength = 23;
  bool pagePausing = true;
  bool screenClearing = true;

  // Where and how the session runs.
  char dropFileDir[60] = "";                      // -P, BBSDir
  uint16_t nodeNumber = 0;                        // -N, Node, $TASK; 0 becomes 1 at start-up
  bool forceLocal = false;                        // -L, -M, LocalMode
  // A run for nobody (-M, a report): the local keyboard is no caller's, and its
  // end (standard input from /dev/null) is no hang-up.
  bool noCaller = false;
  kit::LineKind lineKind = kit::LineKind::kNone;  // chosen by KitInit from the drop file
  int lineHandle = -1;                            // DOOR32.SYS socket or serial port descriptor
  int16_t serialPort = -1;                        // port number from the drop file or SerialPort (-1: none)
  // SerialDevice: the serial port's path, a '*' in it standing for serialPort
  // (/dev/ttyUSB* is /dev/ttyUSB0 for COM1).
  char serialDevice[80] = "";
  bool serialAsked = false;  // SerialDevice or SerialPort: a remote caller is on a serial port
  // -H: host:port ([v6]:port) for a line the door connects to itself, or all digits
  // for an inherited socket's descriptor; either replaces the drop file's line.
  char lineAddress[264] = "";
  // Whether a socket line speaks telnet: 1 (-TELNET, SocketTelnet Yes), 0 (-RAW,
  // SocketTelnet No), -1 as the line goes: a connect-back line is raw (the host did
  // the telnet), an inherited socket speaks telnet.
  int8_t socketTelnet = -1;
  // -STDIO: the caller is on standard input and output, whatever the drop file
  // says (a DOOR32.SYS of comm type 0 on the pty a host made); -H and a local
  // session win over it.
  bool stdioLine = false;
  // -CONSOLE: the door's own terminal is the sysop's console on a connect-back line
  // too, which otherwise serves its console on the node's socket from the start.
  bool consoleOnTerminal = false;
  // The caller's character set. KitInit sets callerUtf8 from utf8Option (-UTF8),
  // which wins, else CallerUTF8: then code page 437 goes to the line as UTF-8 and
  // UTF-8 typed on it comes back as code page 437 (the door's texts and files stay
  // code page 437). The console is not concerned: its terminal has its own setting.
  KitCallerUtf8 callerUtf8Choice = KitCallerUtf8::kAuto;
  bool utf8Option = false;
  bool callerUtf8 = false;
  bool customDropFile = false;  // the caller came from CustomFileName's file, not a search

  // Configuration file.
  KitComponent configReader = nullptr;
  char configFileName[13] = "";
  KitKeywordHandler customKeywordHandler = nullptr;
  char keywords[kKitKeywordCount][33] = {};  // empty entries get the kit's names
  char customLineTypes[kKitLineTypeCount][33] = {};

  // Log file.
  bool loggingDisabled = false;
  char logFileName[80] = "";
  KitComponent logComponent = nullptr;
  char logTexts[kKitLogTextCount][80] = {};

  // Sysop paging.
  int16_t pagingStart = 8 * 60;  // minutes after midnight
  int16_t pagingEnd = 22 * 60;
  uint8_t pagingMode = 0;
  uint8_t pageDuration = 15;         // seconds
  uint16_t inactivityTimeout = 200;  // seconds
  // ExitDelay: how long the door's last texts stay on the caller's screen before
  // it returns to the BBS, whose next screen would wipe them at once; a key ends
  // it sooner. It also holds a time warning shown on entry before the first screen
  // clears it. 0: no such wait.
  uint8_t exitDelay = 2;  // seconds

  uint16_t disableFlags = 0;

  // Local status line and messages.
  char programName[40] = "";
  char statusCredit[79] = "";
  KitPersonality personality = KitPersonality::kStandard;
  bool statusRefresh = false;

  // Hooks into the door.
  KitHook noDropFileHook = nullptr;
  KitHook beforeExitHook = nullptr;
  KitHook kernelHook = nullptr;

  // Colours (backtick descriptions in KitPrintf texts).
  char colourDelimiter = '`';
  char colourPrefix = 0;
  int16_t currentAttribute = -1;                   // -1: unknown
  char colourNames[kKitColourNameCount][33] = {};  // empty entries get the kit's names
  uint8_t chatUserColour = 0x0F;
  uint8_t chatSysopColour = 0x0C;
  uint8_t pagePromptColour = 0x0F;
  uint8_t fileListColours[5] = {0x0F, 0x0E, 0x0D, 0x03, 0x0C};
  uint8_t popupMenuColours[6] = {0x74, 0x70, 0x70, 0x7F, 0x07, 0x0F};

  int16_t maximumDoorTime = 0;  // minutes, 1..1440 caps timeLeft
  int16_t timeCutOff = 0;       // minutes cut by MaximumDoorTime, given back on write-back
  uint32_t lockedBps = 1;       // 1: no LockedBPS line
  // Kept from the configuration for a DOS serial driver and the shell; nothing acts on them.
  uint16_t portAddress = 0;
  uint8_t portIrq = 0;
  uint16_t receiveBuffer = 256;
  uint16_t transmitBuffer = 3072;
  bool noFossil = false;
  bool noFifo = false;
  uint8_t fifoTrigger = 0x41;
  bool swappingDisable = false;
  bool swappingNoEms = false;
  char swappingDir[80] = "";
  char doorDir[80] = "";
  char disableDtr[40] = "~+++~  AT&D0|  ATO|";

  // The kit's own bookkeeping.
  int errorCode = 0;  // last kit error: 1 memory, 2 no colour on a plain terminal, 4 configuration file
  bool initialised = false;
  KitExitReason exitReason = KitExitReason::kDoor;
};

extern KitControl kitControl;

// Starts the kit: configuration file (when configReader is set), drop file or local
// set-up, the caller's line, the log. Runs by itself on the first call of any other
// kit operation. A fatal problem prints programName, ": " and the message on standard
// output and ends the process with code 0.
void KitInit();
// Ends the start-up as the kit's own fatal problems do (the message after
// programName and ": " on standard output, code 0), for the door's own checks
// before KitInit, such as those of its command line.
[[noreturn]] void KitStartupFatal(const char* message);

// Output. Texts go to the caller and to the local screen.
void KitPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // at most 511 characters
void KitVPrintf(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void KitPuts(const char* text);  // unchanged, no colour descriptions
void KitPutChar(char c);
void KitRepeatChar(char c, uint8_t count);  // AVATAR: 0x19, c, count
void KitClearScreen();
void KitDisplay(const char* buffer, size_t length, bool localEcho);
// A copy, for the screen, of a text from outside the door (a drop file, a data
// file): its bytes up to the first NUL less those a terminal acts on, 0-31 and 127,
// so that it cannot move the cursor, ring, retitle the window or make the viewer's
// terminal answer as if typed. CP437 characters 128-255 stay.
std::string KitWithoutControlBytes(std::string_view text);
// Reads colour words up to the end of text or `delimiter` (0: none); *stop, when
// given, receives where it stopped.
uint8_t KitParseColour(const char* text, char delimiter = 0, const char** stop = nullptr);
void KitSetColour(int16_t attribute);  // -1 does nothing

// Input. Keys come from the caller's line or the local keyboard. The sequences of
// the caller's cursor and function keys (ESC [ ..., ESC O ...) never come: each is
// read whole and dropped. An ESC with nothing after it within a short wait is a
// key, and so is one followed by what starts no sequence.
char KitGetKey(bool wait);           // 0 at once when !wait and no key waits
char KitGetAnswer(const char* set);  // the set's own character; other keys ignored
void KitInputString(char* buffer, int max, uint8_t low, uint8_t high);
void KitAutodetect();  // sets ansiOn / ripOn from the terminal's replies

// Housekeeping while the door waits; runs inside every input and output operation.
// Calls kernelHook, serves a lost carrier (KitExit 1) and the kit's timers.
void KitKernel();
// Sleeps up to ms in the kit's input wait (type-ahead is kept), serving KitKernel.
// For waits that are not for a key, such as a held data file.
void KitIdleWait(int ms);

// The kit's configuration-file reader, for `kitControl.configReader`: reads
// configFileName when KitInit starts (doorkit/config_reader.h has the rules).
bool KitConfigReader();
// `ballotra --check-config`: reads configFileName as KitConfigReader reads it and
// judges every line by the kit's keywords and the program's (`program`, what its
// customKeywordHandler takes): one report line per problem, in file order, each
// "line N: ...": an unknown keyword (with the nearest known one when it is close),
// a value out of range or not among the allowed words, a presence keyword given a
// value, a text the reader cuts, a line longer than the reader takes. Writes
// nothing and applies nothing. The failure, with the report empty, when the file
// does not read.
kit::Status KitCheckConfiguration(std::span<const KitKeywordRule> program, std::vector<std::string>* report);

// Draws the status line on the console's last row now (an attached console that
// has just come, a screen the door cleared). Nothing without a console.
void KitDrawStatusLine();

int KitSendFile(const char* name);  // 1 when a display file was shown
void KitPageSysop();

// The log (the door sets logComponent = KitLogOpen to have one). KitLogOpen opens
// logFileName ("DOOR.LOG" when empty; each '*' in it the node number; a relative
// name from the directory the door was started in, whatever DoorDir does), appends the header and the entering line
// and installs the kit's own event and closing lines. True with logging disabled,
// false (no message) when the file cannot be opened. KitInit runs it last.
bool KitLogOpen();
// Appends one time-stamped line; true with logging disabled. A log that is not open
// is opened first (so a failed open is tried again here); false when that fails.
bool KitLogWrite(const char* text);
// Why something failed, for the sysop, beside the fixed text the door shows (which
// stays as it is): a time-stamped line in the log when logging is on (the log
// opened first as KitLogWrite opens it; before the session has started, as for a
// start-up failure, the line comes in a block of its own, its header and no
// entering line), and "programName: text" on standard error unless the caller's
// line is standard output, where it would reach the caller instead. Control bytes
// are dropped from both. Does not start the kit.
void KitTellSysop(const std::string& text);

// The attach socket of node's console: a remote session without a terminal of its
// own serves it in the door's directory under this name.
std::string KitConsoleSocketName(int node);
// Where KitInit looks for the drop file, for a sysop told that there is none: the
// places in their order, each as "PATH (WHY)" ("/bbs/node2 (-P or BBSDir)",
// "/door (the current directory)", "/bbs/ra (RA)"), and the names looked for in
// each directory, in the order tried, matched in any case.
struct KitDropFileSearch {
  std::vector<std::string> places;
  std::vector<std::string> names;
};
KitDropFileSearch KitDropFileSearched();
// The names of the drop files the kit looks for (the DORINFO names of nodes 1 to
// 36 among them), for a program beside the door that must leave them alone; a
// file of any case under one of them counts.
std::vector<std::string> KitDropFileNames();
// The attach command, a program of its own inside the door's binary: joins the
// terminal on standard input and output to node's console in directory ("": the
// current one) until the sysop detaches with Ctrl-] or the session ends; the
// terminal is in raw mode meanwhile and restored after. Ends the process: status 0,
// or 1 with a message on standard error when no console was attached (no such
// node, another console there, another user's door; node 0 is none).
[[noreturn]] void KitAttachConsole(int node, const char* directory);

// Runs beforeExitHook, writes the drop file back, closes the log, lets the last texts
// stay exitDelay seconds for a caller still on the line (not after a hang-up, a
// key ends it), hangs up when asked on a remote line, restores the console, and
// ends the process with the code.
[[noreturn]] void KitExit(int code, bool hangUp);
