#include <cstdio>
#include <cstring>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"
#include "doorkit/terminal/cp437.h"

namespace {

// Everything for a UTF-8 caller's line passes here, codes too, so that it knows
// the argument bytes of every AVATAR code from the text around them.
kit::Cp437ToUtf8Stream utf8Line;

// KitPrintf's work buffer. A static array rather than an allocation, so the
// out-of-memory case cannot arise. A longer text is cut to the first 511
// characters (vsnprintf's own behaviour), and the cut text is scanned as usual:
// a description cut open at the end is still applied.
char workBuffer[512];

constexpr char kAnsiClear[] = "\033[2J\033[H";

bool Remote() { return kit::CurrentLine().Kind() != kit::LineKind::kNone; }

// Where the console's text left the cursor: at the start of a line nothing has
// been written on yet, or not.
bool consoleAtColumnOne = true, consoleLineBlank = true;

void FollowConsoleText(std::string_view text) {
  for (char c : text) {
    if (c == '\r') {
      consoleAtColumnOne = true;
    } else if (c == '\n') {
      consoleLineBlank = true;
    } else if (c == '\f') {
      consoleAtColumnOne = consoleLineBlank = true;
    } else {
      consoleAtColumnOne = consoleLineBlank = false;
    }
  }
}

void Show(const char* bytes, size_t length, bool localEcho) {
  if (length == 0) return;
  if (Remote()) KitSendToLine(std::string_view(bytes, length));
  if (localEcho && kit::CurrentConsole().HasConsole()) {
    std::string_view text(bytes, length);
    kit::CurrentConsole().SendToConsole(text);
    FollowConsoleText(text);
    // A cleared screen took the status line with it.
    if (KitStatusLineShown() && (text.find('\f') != text.npos || text.find("\033[2J") != text.npos))
      KitDrawStatusLine();
  }
}

}  // namespace

void KitResetOutput() {
  workBuffer[0] = '\0';
  utf8Line = {};
  consoleAtColumnOne = consoleLineBlank = true;
  KitForgetLocalColour();
}

bool KitConsoleOnFreshLine() { return consoleAtColumnOne && consoleLineBlank; }

void KitSendToLine(std::string_view bytes) {
  if (!kitControl.callerUtf8) {
    kit::CurrentLine().SendToLine(bytes);
    return;
  }
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  utf8Line.Feed(bytes, kitControl.avatarOn, &encoded);
  kit::CurrentLine().SendToLine(encoded);
}

void KitDisplay(const char* buffer, size_t length, bool localEcho) {
  KitEnsureStarted();
  KitKernel();
  Show(buffer, length, localEcho);
}

void KitPuts(const char* text) { KitDisplay(text, std::strlen(text), true); }

std::string KitWithoutControlBytes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c == '\0') break;
    if (uint8_t(c) >= 32 && uint8_t(c) != 127) kept += c;
  }
  return kept;
}

void KitPutChar(char c) { KitDisplay(&c, 1, true); }

void KitRepeatChar(char c, uint8_t count) {
  KitEnsureStarted();
  KitKernel();
  if (count == 0) return;
  std::string run(count, c);
  if (Remote()) {
    if (kitControl.avatarOn)
      KitSendToLine(std::string{'\x19', c, char(count)});
    else
      KitSendToLine(run);
  }
  if (kit::CurrentConsole().HasConsole()) {
    kit::CurrentConsole().SendToConsole(run);
    FollowConsoleText(run);
  }
}

void KitClearScreen() {
  KitEnsureStarted();
  KitKernel();
  // A time warning shown on entry would go with the first screen's clear unread.
  if (KitTakeUnreadWarning()) KitHoldForReading();
  // The RIP commands reset the graphics screen and restore the text window.
  if (Remote() && kitControl.ripOn) KitSendToLine("!|*!|w0000270M12");
  Show("\f", 1, true);
  // Today's terminals take a form feed for a line feed; ESC[2J clears them, and
  // one that cleared on the form feed already sees no difference. An AVATAR
  // terminal clears on the form feed, which is its own code for it, and may know
  // no ANSI. The console translates the form feed itself.
  if (Remote() && kitControl.ansiOn && !kitControl.avatarOn) KitSendToLine(kAnsiClear);
  int16_t colour = kitControl.currentAttribute;
  kitControl.currentAttribute = -1;
  KitForgetLocalColour();
  KitSetColour(colour);
}

void KitPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  KitVPrintf(format, arguments);
  va_end(arguments);
}

void KitVPrintf(const char* format, va_list arguments) {
  KitEnsureStarted();
  KitKernel();
  int formatted = std::vsnprintf(workBuffer, sizeof workBuffer, format, arguments);
  if (formatted < 0) return;
  const char* text = workBuffer;
  size_t length = std::strlen(text);  // a %c of NUL ends the text, as in C
  const char delimiter = kitControl.colourDelimiter;
  const char prefix = kitControl.colourPrefix;
  if (delimiter == 0 && prefix == 0) {
    KitPuts(text);
    return;
  }
  bool coloured = false;
  size_t run = 0, i = 0;
  while (i < length) {
    if (delimiter != 0 && text[i] == delimiter) {
      coloured = true;
      Show(text + run, i - run, true);
      if (++i >= length) return;
      const char* stop = nullptr;
      uint8_t attribute = KitParseColour(text + i, delimiter, &stop);
      KitSetColour(attribute);
      i = size_t(stop - text);
      if (i >= length) return;
      if (++i >= length) return;
      run = i;
    } else if (prefix != 0 && text[i] == prefix) {
      coloured = true;
      Show(text + run, i - run, true);
      if (++i >= length) return;
      KitSetColour(int16_t(uint8_t(text[i])));
      if (++i >= length) return;
      run = i;
    } else {
      ++i;
    }
  }
  if (!coloured)
    KitPuts(text);
  else
    Show(text + run, length - run, true);
}
