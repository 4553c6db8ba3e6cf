#include <deque>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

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

// The next key, from the type-ahead first. A NUL byte is no key: the callers
// take 0 to mean that none came.
int NextKey(int timeoutMs, kit::KeyOrigin* origin) {
  if (!typeAhead.empty()) {
    TypedKey k = typeAhead.front();
    typeAhead.pop_front();
    *origin = k.origin;
    return uint8_t(k.key);
  }
  int key = Wait(timeoutMs, origin);
  return key == 0 ? kit::kNoKey : key;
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
    if (key >= 0) return char(key);
    if (!wait) return 0;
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
