#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "doorkit/terminal/key_sequence.h"

namespace {

struct TypedKey {
  char key;
  kit::KeyOrigin origin;
};

// Keys that came while the kit waited for something else. Beyond its size
// further keys are dropped: nobody types that far ahead of a held file.
constexpr size_t kTypeAheadSize = 256;
std::deque<TypedKey> typeAhead;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// One wait of the platform; a lost carrier ends the door from there, and the
// sysop's keys act there without reaching the door.
int Wait(int timeoutMs, kit::KeyOrigin* origin) { return KitWaitForKey(timeoutMs, origin); }

constexpr char kEsc = '\033';

// A key from the type-ahead, else from the wait.
int TakeKey(int timeoutMs, kit::KeyOrigin* origin) {
  if (!typeAhead.empty()) {
    TypedKey k = typeAhead.front();
    typeAhead.pop_front();
    *origin = k.origin;
    return uint8_t(k.key);
  }
  return Wait(timeoutMs, origin);
}

// Keys read past what was returned go back before the rest of the type-ahead.
void PutBack(const std::vector<TypedKey>& keys) { typeAhead.insert(typeAhead.begin(), keys.begin(), keys.end()); }

// After an ESC: reads the rest of a cursor or function key's sequence from the
// same keyboard and drops it whole, for its letters would act as keys (ESC [ A is
// the menu's A). The caller's and the console's alike: the sysop's own keys
// (Alt, cursor up and down) were taken before this. True when the ESC is a key
// of its own: nothing that starts a sequence follows it within the escape wait;
// the byte after it is then the next key. A sequence cut short by a pause or a
// byte that cannot go on is dropped as far as it came. Keys from the other
// keyboard that come meanwhile keep their place after it.
bool LoneEscape(kit::KeyOrigin from) {
  std::string bytes(1, kEsc);
  std::vector<TypedKey> after;
  for (;;) {
    const kit::KeySequence match = kit::MatchKeySequence(bytes);
    if (match == kit::KeySequence::kDone) break;
    if (match == kit::KeySequence::kNo) {
      after.push_back({bytes.back(), from});
      bytes.pop_back();
      break;
    }
    kit::KeyOrigin origin = from;
    int key = TakeKey(kKitEscapeWaitMs, &origin);
    if (key < 0) break;
    if (origin == from)
      bytes.push_back(char(key));
    else
      after.push_back({char(key), origin});
  }
  PutBack(after);
  return bytes.size() == 1;
}

// The next key within timeoutMs (-1: no limit), from the type-ahead first; what
// the type-ahead kept of a sequence goes the same way as what comes now. A NUL
// byte is no key: the callers take 0 to mean that none came.
int NextKey(int timeoutMs, kit::KeyOrigin* origin) {
  const int64_t deadline = timeoutMs >= 0 ? kit::CurrentClock().NowMs() + timeoutMs : -1;
  for (;;) {
    int key = TakeKey(timeoutMs, origin);
    if (key != kEsc || LoneEscape(*origin)) return key == 0 ? kit::kNoKey : key;
    // A dropped sequence is no key; one typed after it may be waiting already.
    if (deadline >= 0) timeoutMs = int(std::max<int64_t>(0, deadline - kit::CurrentClock().NowMs()));
  }
}

// A terminal's answer to one of KitAutodetect's questions, read as it arrives.
enum class Reply { kNo, kPrefix, kDone };

bool Digit(char c) { return c >= '0' && c <= '9'; }

// ESC [ row ; column R
Reply MatchCursorReport(const std::string& s) {
  static const char kShape[] = "\033[0;0R";  // 0 stands for a run of digits
  size_t shape = 0;
  bool digits = false;
  for (char c : s) {
    if (kShape[shape] == '0') {
      if (Digit(c)) {
        digits = true;
        continue;
      }
      if (!digits) return Reply::kNo;
      digits = false;
      ++shape;
    }
    if (c != kShape[shape]) return Reply::kNo;
    if (kShape[++shape] == '\0') return Reply::kDone;
  }
  return Reply::kPrefix;
}

// RIPSCRIP and its version digits (six in every known terminal).
constexpr std::string_view kRipName = "RIPSCRIP";
constexpr size_t kRipDigits = 6;

Reply MatchRipReply(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (i < kRipName.size() ? s[i] != kRipName[i] : !Digit(s[i])) return Reply::kNo;
  }
  return s.size() == kRipName.size() + kRipDigits ? Reply::kDone : Reply::kPrefix;
}

bool RipComplete(const std::string& s) { return s.size() > kRipName.size() && MatchRipReply(s) != Reply::kNo; }

void Keep(char key, kit::KeyOrigin origin) { KitPushTypeAhead(key, origin); }

// Waits up to ms for the reply. Its bytes are consumed; everything else typed
// meanwhile, from either keyboard, stays in the type-ahead in order.
bool AwaitReply(Reply (*match)(const std::string&), bool (*enough)(const std::string&), int ms) {
  int64_t deadline = kit::CurrentClock().NowMs() + ms;
  std::string pending;
  for (;;) {
    KitKernel();
    int64_t left = deadline - kit::CurrentClock().NowMs();
    if (left <= 0) break;
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    int key = Wait(KitBoundWaitMs(left), &origin);
    if (key == kit::kNoKey) {
      if (deadline - kit::CurrentClock().NowMs() > 0) continue;  // a timer's turn, not the end of the wait
      break;
    }
    if (origin != kit::KeyOrigin::kLine) {
      Keep(char(key), origin);
      continue;
    }
    pending.push_back(char(key));
    Reply r;
    while ((r = match(pending)) == Reply::kNo && !pending.empty()) {
      // A digit that cannot extend the RIP reply may still end a complete one.
      if (enough && enough(pending.substr(0, pending.size() - 1))) {
        Keep(pending.back(), kit::KeyOrigin::kLine);
        return true;
      }
      Keep(pending.front(), kit::KeyOrigin::kLine);
      pending.erase(0, 1);
    }
    if (r == Reply::kDone) return true;
  }
  if (enough && enough(pending)) return true;
  for (char c : pending) Keep(c, kit::KeyOrigin::kLine);
  return false;
}

}  // namespace

void KitResetInput() { typeAhead.clear(); }

void KitPushTypeAhead(char key, kit::KeyOrigin origin) {
  if (key != 0 && typeAhead.size() < kTypeAheadSize) typeAhead.push_back({key, origin});
}

char KitGetKey(bool wait) {
  KitEnsureStarted();
  for (;;) {
    KitKernel();
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    int key = NextKey(wait ? KitKernelWaitMs() : 0, &origin);
    if (key >= 0) {
      KitKeyRead();
      return char(key);
    }
    if (!wait) return 0;
  }
}

void KitHoldForReading() {
  if (kitControl.exitDelay == 0 || kitControl.noCaller) return;
  const int64_t deadline = kit::CurrentClock().NowMs() + int64_t(kitControl.exitDelay) * 1000;
  for (;;) {
    KitKernel();
    const int64_t left = deadline - kit::CurrentClock().NowMs();
    if (left <= 0) return;
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    int key = NextKey(KitBoundWaitMs(left), &origin);
    if (key < 0) continue;
    if (key != '\r' && key != '\n') PutBack({{char(key), origin}});
    return;
  }
}

char KitGetAnswer(const char* set) {
  KitEnsureStarted();
  if (set == nullptr || *set == '\0') return 0;  // no key could ever match
  for (;;) {
    char key = Upper(KitGetKey(true));
    for (const char* p = set; *p; ++p)
      if (Upper(*p) == key) return *p;
  }
}

void KitInputString(char* buffer, int max, uint8_t low, uint8_t high) {
  KitEnsureStarted();
  if (max < 0) max = 0;
  int length = 0;
  for (;;) {
    uint8_t key = uint8_t(KitGetKey(true));
    if (key == '\r' || key == '\n') {
      KitPuts("\n\r");
      break;
    }
    if (key == 8 || key == 127) {
      if (length > 0) {
        --length;
        KitPuts("\b \b");
      }
    } else if (key >= low && key <= high && length < max) {
      buffer[length++] = char(key);
      KitPutChar(char(key));
    }
  }
  buffer[length] = '\0';
}

// The questions go to the caller only; a local session has no caller to ask,
// and its console is a terminal that takes ANSI (the local set-up says so).
void KitAutodetect() {
  KitEnsureStarted();
  if (kit::CurrentLine().Kind() == kit::LineKind::kNone) return;
  static const char kAnsiQuestion[] = "\033[6n\r    \r";
  static const char kRipQuestion[] = "\r\033[!\r   \r";
  KitDisplay(kAnsiQuestion, sizeof kAnsiQuestion - 1, false);
  if (AwaitReply(MatchCursorReport, nullptr, 660)) kitControl.ansiOn = true;
  KitDisplay(kRipQuestion, sizeof kRipQuestion - 1, false);
  if (AwaitReply(MatchRipReply, RipComplete, 660)) kitControl.ripOn = true;
}

void KitIdleWait(int ms) {
  KitEnsureStarted();
  int64_t deadline = kit::CurrentClock().NowMs() + (ms > 0 ? ms : 0);
  // The door is the one waiting here, not the caller.
  KitInactivityOff notIdle;
  for (;;) {
    KitKernel();
    int64_t left = deadline - kit::CurrentClock().NowMs();
    if (left <= 0) return;
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    int key = Wait(KitBoundWaitMs(left), &origin);
    if (key > 0) Keep(char(key), origin);
  }
}
