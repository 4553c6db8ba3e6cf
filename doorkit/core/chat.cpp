// Chat between the sysop at the console and the caller, and the sysop's shell.
// Both typists share one screen: each key is shown on the caller's line and on the
// console, in the typist's colour, so each sees what the other typed.
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr char kChatStarts[] = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
constexpr char kChatEnds[] = "\n\rChat mode ended.\n\r\n\r";
constexpr char kShellStarts[] = "\n\rPlease wait a moment...\n\r";
constexpr char kShellEnds[] = "\n\r...Thanks for waiting\n\r\n\r";
constexpr char kDefaultShell[] = "/bin/sh";

// The last column stays free: a terminal that wraps on its 80th character would
// leave a blank line after every full one.
constexpr size_t kChatWidth = 79;
constexpr uint8_t kEsc = 27;

bool chatting = false;
bool inShell = false;
int chatsHeld = 0;

class ChatScreen {
 public:
  void Key(uint8_t colour, uint8_t key) {
    if (key == '\r') {
      KitPuts("\n\r");
      line_.clear();
    } else if (key == 8 || key == 127) {
      if (line_.empty()) return;
      line_.pop_back();
      KitPuts("\b \b");
    } else if (key >= 32) {
      Colour(colour);
      Type(char(key));
    }
    // Other control bytes (a lone LF, a tab, the caller's ESC) would move the
    // cursor of one screen without the other; they are dropped.
  }

 private:
  void Colour(uint8_t colour) {
    if (kitControl.currentAttribute != colour) KitSetColour(colour);
  }

  void Type(char c) {
    if (line_.size() < kChatWidth) {
      line_ += c;
      KitPutChar(c);
      return;
    }
    // The line is full: a blank starts the next one, a letter takes the word it
    // ends down with it, as long as the word leaves something behind.
    if (c == ' ') {
      KitPuts("\n\r");
      line_.clear();
      return;
    }
    size_t blank = line_.rfind(' ');
    std::string word = blank == std::string::npos || blank == 0 ? "" : line_.substr(blank + 1);
    std::string bytes;
    for (size_t i = 0; i < word.size(); ++i) bytes += "\b \b";
    bytes += "\n\r" + word + c;
    KitPuts(bytes.c_str());
    line_ = word + c;
  }

  std::string line_;  // what is on the current line
};

}  // namespace

int KitChatsHeld() { return chatsHeld; }

void KitChat() {
  KitEnsureStarted();
  // Not on the way out either: the door is saving the caller's answers.
  if (chatting || inShell || KitExiting()) return;
  chatting = true;
  ++chatsHeld;
  struct Unmark {
    ~Unmark() { chatting = false; }
  } unmark;
  KitInactivityOff pause;  // the sysop has the caller
  const int16_t colour = kitControl.currentAttribute;

  KitLogEvent(KitLogText::kChatStart);
  KitPuts(kChatStarts);
  ChatScreen screen;
  for (;;) {
    KitKernel();
    kit::KeyOrigin origin = kit::KeyOrigin::kLine;
    SysopKey sysop;
    int key = KitReadKeyOrSysop(KitKernelWaitMs(), &origin, &sysop);
    if (key == kKitSysopKeyCame) {
      if (sysop == SysopKey::kChat) break;
      KitDoSysopKey(sysop);
      continue;
    }
    if (key < 0) continue;
    const bool sysopTyped = origin == kit::KeyOrigin::kConsole;
    if (sysopTyped && key == kEsc) break;
    screen.Key(sysopTyped ? kitControl.chatSysopColour : kitControl.chatUserColour, uint8_t(key));
  }
  KitSetColour(colour);
  KitPuts(kChatEnds);
  KitLogEvent(KitLogText::kChatEnd);
}

void KitSysopShell() {
  KitEnsureStarted();
  // Over an attached console the shell would run on the door's terminal, which
  // nobody may be watching, or none at all.
  if (inShell || KitExiting() || !kit::CurrentConsole().ConsoleIsOwnTerminal()) return;
  inShell = true;
  struct Unmark {
    ~Unmark() { inShell = false; }
  } unmark;
  KitInactivityOff pause;  // the sysop has the caller

  KitPuts(kShellStarts);
  KitLogEvent(KitLogText::kShellStart);
  std::string shell = kit::CurrentProcess().EnvironmentVariable("SHELL").value_or("");
  if (shell.empty()) shell = kDefaultShell;
  // The sysop gets a plain, whole terminal, and the screen back as it was after.
  kit::CurrentConsole().RunShell(shell.c_str());
  kit::CurrentConsole().RedrawConsole();
  KitForgetLocalColour();
  KitLogEvent(KitLogText::kShellEnd);
  KitPuts(kShellEnds);
  KitDrawStatusLine();
}
