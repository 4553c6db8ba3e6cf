#include <cstring>
#include <memory>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr char kContinuePrompt[] = "Continue? [Y/n/=]";
// A display file is a screen or a few; anything larger is not one.
constexpr size_t kMaxDisplayFile = 1 << 20;

bool HasExtension(const char* name) {
  const char* base = std::strrchr(name, '/');
  return std::strchr(base ? base + 1 : name, '.') != nullptr;
}

bool IsRipName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return tail == ".RIP";
}

// The whole file, up to the Ctrl-Z that ends a DOS text (art files keep their
// metadata behind it). False when it did not open.
bool ReadDisplayFile(const std::string& name, std::string* bytes) {
  if (!kit::CurrentFiles().ReadSmallFile(name.c_str(), kMaxDisplayFile, bytes)) return false;
  size_t end = bytes->find('\x1A');
  if (end != std::string::npos) bytes->resize(end);
  return true;
}

// The prompt after a screenful: true goes on. Erased again whatever the answer.
bool ContinuePrompt(bool* pausing) {
  int16_t colour = kitControl.currentAttribute;
  KitSetColour(kitControl.pagePromptColour);
  KitPuts(kContinuePrompt);
  char key = KitGetAnswer("YN=\r\n");
  std::string erase = "\r" + std::string(sizeof kContinuePrompt - 1, ' ') + "\r";
  KitPuts(erase.c_str());
  KitSetColour(colour);
  if (key == '=') *pausing = false;
  return key != 'N';
}

void Show(const std::string& bytes, bool rip) {
  bool pausing = kitControl.pagePausing && !rip && kitControl.screenLength > 0;
  size_t start = 0;
  int lines = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n' || !pausing) continue;
    if (++lines < kitControl.screenLength || i + 1 == bytes.size()) continue;
    KitDisplay(bytes.data() + start, i + 1 - start, true);
    start = i + 1;
    lines = 0;
    if (!ContinuePrompt(&pausing)) return;
  }
  if (start < bytes.size()) KitDisplay(bytes.data() + start, bytes.size() - start, true);
}

bool TryShow(const std::string& name, bool rip) {
  std::string found = kit::CurrentFiles().FindFileIgnoringCase("", name.c_str());
  if (found.empty()) return false;
  std::string bytes;
  if (!ReadDisplayFile(found, &bytes)) return false;
  Show(bytes, rip);
  return true;
}

}  // namespace

int KitSendFile(const char* name) {
  KitEnsureStarted();
  if (name == nullptr || *name == '\0') return 0;
  std::string base = name;
  if (HasExtension(name)) return TryShow(base, IsRipName(base));
  struct Choice {
    const char* extension;
    bool allowed;
  };
  const Choice choices[] = {
      {".RIP", kitControl.ripOn}, {".AVT", kitControl.avatarOn}, {".ANS", kitControl.ansiOn}, {".ASC", true}};
  for (const Choice& c : choices) {
    if (c.allowed && TryShow(base + c.extension, std::strcmp(c.extension, ".RIP") == 0)) return 1;
  }
  return 0;
}
