/*
 * Takes a caller's request for a chat through to its answer. A blank reason or an hour outside the
 * paging times ends it early; otherwise the reason is logged and shown on the status line while
 * the console rings. A chat held during the wait stops the ringing. Each way out after the first
 * prompt puts back the colour found on entry.
 */
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr char kWhy[] = "\n\rWhy would you like to chat? (Blank line to cancel)\n\r";
constexpr char kNotAvailable[] = "\n\rSorry, the system operator is not available at this time.\n\r";
constexpr char kPaging[] = "\n\rPaging the system operator";
constexpr char kNoAnswer[] = "\n\rThe system operator did not answer the page.\n\r";
constexpr int kReasonLength = 60;

// Compares minutes since midnight, start included and end excluded: with an end of 1320 (22:00),
// 21:59 gives 1319 and passes, 22:00 does not.
bool WithinPagingHours() {
  std::tm now = kit::CurrentClock().LocalTime(kit::CurrentClock().NowSeconds());
  int minutes = now.tm_hour * 60 + now.tm_min;
  return minutes >= kitControl.pagingStart && minutes < kitControl.pagingEnd;
}

// True for an empty string too, so Enter alone cancels just as spaces do.
bool Blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

}  // namespace

void KitPageSysop() {
  KitEnsureStarted();
  int16_t colour = kitControl.currentAttribute;
  KitSetColour(kitControl.chatSysopColour);
  KitPuts(kWhy);
  KitSetColour(kitControl.chatUserColour);
  char reason[kReasonLength + 1];
  KitInputString(reason, kReasonLength, 32, 255);
  if (Blank(reason)) {
    KitSetColour(colour);
    return;
  }
  KitSetColour(kitControl.chatSysopColour);
  if (!WithinPagingHours()) {
    KitPuts(kNotAvailable);
    KitSetColour(colour);
    return;
  }
  KitLogEvent(KitLogText::kPaging, reason);
  // The bell and the notice are the sysop's alone; the caller sees a dot a second.
  // Alt+C on the console starts the chat inside the wait, and that answers it.
  const int chats = KitChatsHeld();
  KitSetStatusNotice(std::string("Paged: ") + reason + "  (Alt+C to chat)");
  KitPuts(kPaging);
  for (int second = 0; second < kitControl.pageDuration && KitChatsHeld() == chats; ++second) {
    if (kit::CurrentConsole().HasConsole()) kit::CurrentConsole().SendToConsole("\a");
    KitPuts(".");
    KitIdleWait(1000);
  }
  // An empty notice brings the usual status line back, answered or not.
  KitSetStatusNotice("");
  if (KitChatsHeld() == chats) KitPuts(kNoAnswer);
  KitSetColour(colour);
}
