// The log: one block per session (an empty line, a dated header, the entering line),
// then time-stamped event lines, appended with DOS line ends. The file is opened,
// appended to and closed again for every line, so several nodes can share one log;
// "open" here means that the session's header made it into the file.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr char kDefaultLogName[] = "DOOR.LOG";
constexpr char kKitName[] = "Door";  // in the header when the door named itself nothing
constexpr size_t kChatReasonWidth = 67;

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool logOpen = false;

const char* LogText(KitLogText which) {
  const char* text = kitControl.logTexts[int(which)];
  return text[0] != '\0' ? text : kKitDefaultLogTexts[int(which)];
}

// The program may replace the texts, so they are no printf formats: the first
// conversion (%s, %d, with or without flags and width) takes the argument, later
// ones take nothing, and %% is a percent sign. No text can read an argument that
// was never passed.
std::string Expand(const char* text, std::string_view argument) {
  std::string out;
  bool used = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (*q != '\0' && (*q == '-' || *q == '+' || *q == ' ' || *q == '#' || *q == '.' || (*q >= '0' && *q <= '9')))
      ++q;
    if (*q == '\0') break;
    if (!used) out += argument;
    used = true;
    p = q;
  }
  return out;
}

std::tm Now() { return kit::CurrentClock().LocalTime(kit::CurrentClock().NowSeconds()); }

// "> %2.2d:%02.2d:%02.2d  %s" from hour 10, ">  %1.1d:%02.2d:%02.2d  %s" below: the
// text starts in column 13 either way. Control bytes are dropped so that a text
// cannot break the file's lines.
std::string EventLine(const std::tm& t, std::string_view text) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, t.tm_hour >= 10 ? "> %d:%02d:%02d  " : ">  %d:%02d:%02d  ", t.tm_hour, t.tm_min,
                t.tm_sec);
  return stamp + KitWithoutControlBytes(text) + "\r\n";
}

// "\r\n----------  %s %02.2d %s %02.2d, %s": the year counted from 1900, in at least
// two digits (100 in 2000).
std::string Header(const std::tm& t) {
  const char* program = kitControl.programName[0] != '\0' ? kitControl.programName : kKitName;
  const char* weekday = t.tm_wday >= 0 && t.tm_wday < 7 ? kWeekdays[t.tm_wday] : "???";
  const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  char date[64];
  std::snprintf(date, sizeof date, "\r\n----------  %s %02d %s %02d, ", weekday, t.tm_mday, month, t.tm_year);
  return date + KitWithoutControlBytes(program) + "\r\n";
}

// Relative names are taken from where the BBS started the door: DoorDir may have
// moved the session elsewhere before the log opens or is tried again. A '*' stands
// for the node number, so that nodes sharing one configuration can keep a log each.
std::string LogPath() {
  std::string name = kitControl.logFileName[0] != '\0' ? kitControl.logFileName : kDefaultLogName;
  // Node 0 is node 1 once the kit has started; a start-up failure is logged before.
  const std::string node = std::to_string(kitControl.nodeNumber != 0 ? kitControl.nodeNumber : 1);
  for (size_t star = name.find('*'); star != std::string::npos; star = name.find('*', star + node.size()))
    name.replace(star, 1, node);
  const std::string base = KitConfigStartDirectory();
  if (name[0] == '/' || base.empty()) return name;
  return base + "/" + name;
}

bool Append(const std::string& lines) { return kit::CurrentFiles().AppendToLog(LogPath().c_str(), lines).ok(); }

}  // namespace

void KitResetLog() { logOpen = false; }

bool KitLogOpen() {
  if (kitControl.loggingDisabled || logOpen) return true;
  if (kitControl.logFileName[0] == '\0')
    std::snprintf(kitControl.logFileName, sizeof kitControl.logFileName, "%s", kDefaultLogName);
  const std::tm now = Now();
  // One write for the block's start: another node's lines cannot split it.
  if (!Append(Header(now) + EventLine(now, Expand(LogText(KitLogText::kEntering), kitControl.callerName))))
    return false;
  logOpen = true;
  return true;
}

bool KitLogWrite(const char* text) {
  KitEnsureStarted();
  if (kitControl.loggingDisabled) return true;
  if (!logOpen) {
    if (kitControl.logComponent == nullptr || !kitControl.logComponent()) return false;
    if (!logOpen) return true;  // the component chose to write nothing
  }
  return Append(EventLine(Now(), text != nullptr ? text : ""));
}

bool KitLogEvent(KitLogText text, const char* chatReason) {
  if (!logOpen || int(text) < 0 || int(text) > int(KitLogText::kEntering)) return false;
  const std::tm now = Now();
  std::string argument = text == KitLogText::kEntering ? kitControl.callerName : "";
  std::string lines = EventLine(now, Expand(LogText(text), argument));
  if (text == KitLogText::kPaging) {
    std::string reason = Expand(LogText(KitLogText::kChatReason), KitWithoutControlBytes(chatReason));
    if (reason.size() > kChatReasonWidth) reason.resize(kChatReasonWidth);
    lines += EventLine(now, reason);
  }
  return Append(lines);
}

void KitTellSysop(const std::string& text) {
  if (!kitControl.loggingDisabled && kitControl.logComponent != nullptr) {
    if (logOpen) {
      Append(EventLine(Now(), text));
    } else if (!kitControl.initialised) {
      // Nobody has entered: no entering line, and the session's own block, should
      // it start after all, still gets its header.
      const std::tm now = Now();
      Append(Header(now) + EventLine(now, text));
    } else if (kitControl.logComponent() && logOpen) {
      Append(EventLine(Now(), text));
    }
  }
  // On a line over standard output the caller would read it; his screen is no
  // place for the sysop's causes, and a BBS that runs doors so keeps the log.
  if (kit::CurrentLine().Kind() == kit::LineKind::kStdio) return;
  const char* program = kitControl.programName[0] != '\0' ? kitControl.programName : kKitName;
  kit::CurrentProcess()
      .WriteError(KitWithoutControlBytes(program) + ": " + KitWithoutControlBytes(text) + "\n")
      .IgnoreError();
}

void KitLogClose(int code) {
  if (kitControl.loggingDisabled || !logOpen) return;
  // The kernel's reasons are the first texts in their order; anything else is the
  // door's own exit.
  const int reason = int(kitControl.exitReason);
  std::string text;
  if (kitControl.exitReason == KitExitReason::kNoKitExit)
    text = Expand(LogText(KitLogText::kNoKitExit), "");
  else if (reason >= int(KitExitReason::kCarrierLost) && reason <= int(KitExitReason::kSysopReturn))
    text = Expand(LogText(KitLogText(reason - int(KitExitReason::kCarrierLost))), "");
  else
    text = Expand(LogText(KitLogText::kExitCode), std::to_string(code));
  Append(EventLine(Now(), text));
  logOpen = false;
}
