/*
 * Reads colour descriptions into PC attribute bytes and sends attributes to the caller's line and
 * the local console. An attribute holds the foreground in bits 0 to 2, bright in bit 3, the
 * background in bits 4 to 6 and flashing in bit 7. KitSetColour picks AVATAR or ANSI for the line,
 * while the console gets ANSI worked out against its own remembered colour. Both remembered
 * colours must match what the screens show, because an unchanged attribute sends nothing.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

// PC colour numbers to ANSI ones: blue and red, cyan and brown swap places.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBright = 0x08, kFlashing = 0x80;

// The local screen is a terminal of today: it always takes ANSI, whatever the
// caller's terminal takes, so it keeps its own notion of the current colour.
int16_t localAttribute = -1;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Select Graphic Rendition from the current attribute (-1: unknown) to a. ANSI
// cannot switch bright or flashing off alone, so losing either resets first.
std::string AnsiColour(int16_t current, uint8_t a) {
  std::string numbers;
  auto add = [&](int n) {
    if (!numbers.empty()) numbers += ';';
    numbers += std::to_string(n);
  };
  int fg = a & 7, bg = (a >> 4) & 7;
  // The reset drops both colours as well, so the whole attribute has to follow it: 0x08 to 0x07
  // gives 0;37;40.
  if (current < 0 || ((current & kFlashing) && !(a & kFlashing)) || ((current & kBright) && !(a & kBright))) {
    add(0);
    if (a & kFlashing) add(5);
    if (a & kBright) add(1);
    add(30 + kAnsiColour[fg]);
    add(40 + kAnsiColour[bg]);
  } else {
    // Nothing has to go off here, so the differences are enough: 0x0C to 0x08 keeps bright and
    // gives just 30.
    if ((a & kFlashing) && !(current & kFlashing)) add(5);
    if ((a & kBright) && !(current & kBright)) add(1);
    if (fg != (current & 7)) add(30 + kAnsiColour[fg]);
    if (bg != ((current >> 4) & 7)) add(40 + kAnsiColour[bg]);
  }
  return numbers.empty() ? numbers : "\033[" + numbers + "m";
}

void SetLocalColour(uint8_t a) {
  if (!kit::CurrentConsole().HasConsole()) return;
  std::string sequence = AnsiColour(localAttribute, a);
  localAttribute = a;
  if (!sequence.empty()) kit::CurrentConsole().SendToConsole(sequence);
}

}  // namespace

// Makes the next local colour change send a full sequence, as is needed once the sysop's shell has
// used the terminal.
void KitForgetLocalColour() { localAttribute = -1; }

std::string KitAnsiColourFrom(uint8_t attribute) { return AnsiColour(-1, attribute); }

uint8_t KitParseColour(const char* text, char delimiter, const char** stop) {
  uint8_t attribute = 0x07;
  bool haveForeground = false;
  const char* p = text;
  auto endsWord = [delimiter](char c) { return c == '\0' || c == ' ' || c == '\t' || (delimiter && c == delimiter); };
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || (delimiter && *p == delimiter)) break;
    char word[40];
    size_t length = 0;
    // An overlong word is cut at 39 characters but still read to its end, so its tail is not taken
    // for a new word.
    for (; !endsWord(*p); ++p)
      if (length < sizeof word - 1) word[length++] = Upper(*p);
    word[length] = '\0';
    for (int i = 0; i < kKitColourNameCount; ++i) {
      // A replacement name takes the place of the default one, which then no longer matches. It
      // has to be in capitals, because only the typed word is converted.
      const char* name = kitControl.colourNames[i][0] ? kitControl.colourNames[i] : kKitDefaultColourNames[i];
      if (std::strcmp(word, name) != 0) continue;
      if (i == 10) {
        attribute |= kBright;
      } else if (i == 11) {
        attribute |= kFlashing;
      } else {
        // Names 8 and 9 are second names for colours 6 and 7. The first colour sets the foreground
        // and each later one the background.
        int colour = i == 8 ? 6 : i == 9 ? 7 : i;
        if (!haveForeground)
          attribute = uint8_t((attribute & ~0x07) | colour);
        else
          attribute = uint8_t((attribute & ~0x70) | colour << 4);
        haveForeground = true;
      }
      break;
    }
  }
  if (stop) *stop = p;
  return attribute;
}

bool KitIsColourWord(std::string_view word) {
  for (int i = 0; i < kKitColourNameCount; ++i) {
    const char* name = kitControl.colourNames[i][0] ? kitControl.colourNames[i] : kKitDefaultColourNames[i];
    if (word.size() == std::strlen(name) &&
        std::equal(word.begin(), word.end(), name, [](char a, char b) { return Upper(a) == b; }))
      return true;
  }
  return false;
}

void KitSetColour(int16_t attribute) {
  KitEnsureStarted();
  if (attribute == -1) return;
  KitKernel();
  bool remote = kit::CurrentLine().Kind() != kit::LineKind::kNone;
  uint8_t a = uint8_t(attribute);
  int16_t& current = kitControl.currentAttribute;
  if (kitControl.avatarOn) {
    if (current == a) return;
    current = a;
    SetLocalColour(a);
    if (remote) KitSendToLine(std::string{'\x16', '\x01', char(a)});
  } else if (kitControl.ansiOn) {
    std::string sequence = AnsiColour(current, a);
    if (remote && !sequence.empty()) KitSendToLine(sequence);
    current = a;
    // Done even when the line needed nothing, since the console's colour may have been forgotten
    // in the meantime.
    SetLocalColour(a);
  } else {
    kitControl.errorCode = 2;
  }
}
