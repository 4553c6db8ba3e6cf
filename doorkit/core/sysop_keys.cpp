// The sysop's keys, and the kit's one wait for any key. The sysop's come from the
// console alone (KeyOrigin::kConsole): the caller's line can send the same bytes,
// and they are only ever his typing.
#include <deque>
#include <optional>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "doorkit/terminal/cp437.h"

namespace {

struct Sequence {
  std::string_view bytes;
  SysopKey key;
};

// Alt+letter from a terminal is ESC and the letter; with Shift held, the capital.
constexpr Sequence kSequences[] = {
    {"\033c", SysopKey::kChat},      {"\033C", SysopKey::kChat},        {"\033h", SysopKey::kHangUp},
    {"\033H", SysopKey::kHangUp},    {"\033l", SysopKey::kLockOut},     {"\033L", SysopKey::kLockOut},
    {"\033j", SysopKey::kShell},     {"\033J", SysopKey::kShell},       {"\033k", SysopKey::kKeyboard},
    {"\033K", SysopKey::kKeyboard},  {"\033d", SysopKey::kReturnToBbs}, {"\033D", SysopKey::kReturnToBbs},
    {"\033[A", SysopKey::kMoreTime}, {"\033OA", SysopKey::kMoreTime},   {"\033[B", SysopKey::kLessTime},
    {"\033OB", SysopKey::kLessTime},
};

struct TypedKey {
  char key;
  kit::KeyOrigin origin;
};
// Keys read while a sequence was being told apart, still to be handed out in order.
std::deque<TypedKey> pending;

bool keyboardOff = false;
bool lockedOut = false;

constexpr int kMinutesMax = 32767;

int PlatformWait(int timeoutMs, kit::KeyOrigin* origin) {
  int key = kit::CurrentLine().WaitForKey(timeoutMs, origin);
  if (key == kit::kCarrierLost) KitCarrierGone();
  if (key >= 0) KitNoteKey();
  return key;
}

// A UTF-8 caller's keys, back in code page 437: what one character of his gave
// beyond the key returned, and the decoder between reads. A terminal sends a
// character's bytes together; a start whose rest is this late never gets it.
kit::Utf8ToCp437 lineDecoder('?');
std::deque<char> decoded;
constexpr int kUtf8RestMs = 100;

// Every key the kit reads comes through here. A UTF-8 caller's character comes
// back as one key, '?' when the code page has none; the console's keys are code
// page 437 already.
int RawWait(int timeoutMs, kit::KeyOrigin* origin) {
  if (!decoded.empty()) {
    *origin = kit::KeyOrigin::kLine;
    char key = decoded.front();
    decoded.pop_front();
    return uint8_t(key);
  }
  if (!kitControl.callerUtf8 && !lineDecoder.Pending()) return PlatformWait(timeoutMs, origin);
  for (;;) {
    bool midCharacter = lineDecoder.Pending();
    int key = PlatformWait(midCharacter ? kUtf8RestMs : timeoutMs, origin);
    std::string keys;
    if (key == kit::kNoKey && midCharacter) {
      lineDecoder.Finish(&keys);
    } else if (key < 0 || *origin != kit::KeyOrigin::kLine) {
      return key;
    } else {
      char byte = char(key);
      lineDecoder.Feed(std::string_view(&byte, 1), &keys);
    }
    if (keys.empty()) continue;  // the start of a character: its rest follows
    *origin = kit::KeyOrigin::kLine;
    for (size_t i = 1; i < keys.size(); ++i) decoded.push_back(keys[i]);
    return uint8_t(keys[0]);
  }
}

}  // namespace

SysopMatch KitMatchSysopKey(std::string_view bytes, SysopKey* key) {
  bool prefix = false;
  for (const Sequence& s : kSequences) {
    if (s.bytes == bytes) {
      *key = s.key;
      return SysopMatch::kDone;
    }
    if (s.bytes.substr(0, bytes.size()) == bytes) prefix = true;
  }
  return prefix && !bytes.empty() ? SysopMatch::kPrefix : SysopMatch::kNo;
}

void KitResetSysop() {
  pending.clear();
  lineDecoder = kit::Utf8ToCp437('?');
  decoded.clear();
  keyboardOff = false;
  lockedOut = false;
}

bool KitLockedOut() { return lockedOut; }
bool KitLocalKeyboardOff() { return keyboardOff; }

void KitAddMinutes(int minutes) {
  int left = kitControl.timeLeft + minutes;
  kitControl.timeLeft = int16_t(left < 0 ? 0 : left > kMinutesMax ? kMinutesMax : left);
  KitServeStatusLine();
}

int KitReadKeyOrSysop(int timeoutMs, kit::KeyOrigin* origin, SysopKey* sysop) {
  const int64_t deadline = timeoutMs >= 0 ? kit::CurrentClock().NowMs() + timeoutMs : -1;
  for (;;) {
    if (!pending.empty()) {
      TypedKey k = pending.front();
      pending.pop_front();
      *origin = k.origin;
      return uint8_t(k.key);
    }
    int left = -1;
    if (deadline >= 0) {
      int64_t ms = deadline - kit::CurrentClock().NowMs();
      left = ms > 0 ? int(ms) : 0;
    }
    kit::KeyOrigin from = kit::KeyOrigin::kLine;
    int key = RawWait(left, &from);
    if (key < 0) return key;
    if (from != kit::KeyOrigin::kConsole) {
      *origin = from;
      return key;
    }
    // A terminal sends a sequence in one go; what does not follow within the
    // escape wait is a key of its own (a lone Esc).
    std::string bytes(1, char(key));
    std::optional<TypedKey> interrupting;
    SysopMatch match;
    while ((match = KitMatchSysopKey(bytes, sysop)) == SysopMatch::kPrefix) {
      kit::KeyOrigin nextFrom = kit::KeyOrigin::kLine;
      int next = RawWait(kKitEscapeWaitMs, &nextFrom);
      if (next < 0) break;
      if (nextFrom != kit::KeyOrigin::kConsole) {
        interrupting = TypedKey{char(next), nextFrom};
        break;
      }
      bytes.push_back(char(next));
    }
    if (match == SysopMatch::kDone) {
      if (interrupting) pending.push_back(*interrupting);
      return kKitSysopKeyCame;
    }
    if (!keyboardOff)
      for (char c : bytes) pending.push_back({c, kit::KeyOrigin::kConsole});
    if (interrupting) pending.push_back(*interrupting);
    if (pending.empty() && deadline >= 0 && kit::CurrentClock().NowMs() >= deadline) return kit::kNoKey;
  }
}

int KitWaitForKey(int timeoutMs, kit::KeyOrigin* origin) {
  const int64_t deadline = timeoutMs >= 0 ? kit::CurrentClock().NowMs() + timeoutMs : -1;
  for (;;) {
    int left = -1;
    if (deadline >= 0) {
      int64_t ms = deadline - kit::CurrentClock().NowMs();
      left = ms > 0 ? int(ms) : 0;
    }
    SysopKey sysop;
    int key = KitReadKeyOrSysop(left, origin, &sysop);
    if (key != kKitSysopKeyCame) return key;
    KitDoSysopKey(sysop);
    if (deadline >= 0 && kit::CurrentClock().NowMs() >= deadline) return kit::kNoKey;
  }
}

void KitDoSysopKey(SysopKey key) {
  switch (key) {
    case SysopKey::kChat:
      KitChat();
      break;
    case SysopKey::kHangUp:
      kitControl.exitReason = KitExitReason::kSysopHangUp;
      KitExit(2, true);
    case SysopKey::kLockOut:
      // Level 0 goes back to the BBS in the drop file; KitExit sets it after the
      // door's before-exit hook, which gives the caller his own level back.
      lockedOut = true;
      kitControl.exitReason = KitExitReason::kSysopHangUp;
      KitExit(2, true);
    case SysopKey::kShell:
      KitSysopShell();
      break;
    case SysopKey::kKeyboard:
      keyboardOff = !keyboardOff;
      KitDrawStatusLine();
      break;
    case SysopKey::kReturnToBbs:
      kitControl.exitReason = KitExitReason::kSysopReturn;
      KitExit(5, false);
    case SysopKey::kMoreTime:
      KitAddMinutes(1);
      break;
    case SysopKey::kLessTime:
      KitAddMinutes(-1);
      break;
  }
}
