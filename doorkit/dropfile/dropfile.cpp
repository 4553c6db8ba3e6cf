#include "doorkit/dropfile/dropfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/dropfile/dropfile_lines.h"
#include "doorkit/platform/platform.h"

namespace kit {

using namespace dropfile;

namespace {

// A drop file is a few hundred bytes; anything far larger is not one, and a cap
// keeps a named device or a runaway file from eating memory.
constexpr size_t kMaxDropFileBytes = 64 * 1024;

// In preference order within one directory: the richest file a BBS writes first.
// DOOR32.SYS carries the telnet socket, which no other file can hand over;
// EXITINFO.BBS is the one an RA-family BBS takes back and has AVATAR and the alias;
// DOOR.SYS has every fact and is read back by some; then the files with fewer.
constexpr DropFileFormat kDoor32 = {"DOOR32.SYS", ParseDoor32Sys, nullptr};
constexpr DropFileFormat kExitInfo = {"EXITINFO.BBS", ParseExitInfoBbs, ExitInfoWrittenBack};
constexpr DropFileFormat kDoorSys = {"DOOR.SYS", ParseDoorSys, DoorSysWrittenBack};
constexpr DropFileFormat kChain = {"CHAIN.TXT", ParseChainTxt, nullptr};
constexpr DropFileFormat kCallInfo = {"CALLINFO.BBS", ParseCallInfoBbs, nullptr};
constexpr DropFileFormat kDorInfo = {"DORINFO1.DEF", ParseDorInfo, nullptr, true};
constexpr DropFileFormat kSfDoors = {"SFDOORS.DAT", ParseSfDoorsDat, nullptr};
constexpr const DropFileFormat* kFormats[] = {&kDoor32,   &kExitInfo, &kDoorSys, &kChain,
                                              &kCallInfo, &kDorInfo,  &kSfDoors};

// The file loaded at start-up, for the write-back at exit.
struct Loaded {
  bool loaded = false;
  std::string path;  // absolute, so that a directory change in between does not matter
  const DropFileFormat* format = nullptr;
  std::string bytes;
  DropFileFacts read;
};
Loaded loaded;

std::string JoinPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

uint16_t NodeOf(const KitControl& c) { return c.nodeNumber == 0 ? 1 : c.nodeNumber; }

// The file of the format in directory, under any of its names, as it is spelt there.
std::string FindFormat(const std::string& directory, const DropFileFormat& format, uint16_t node) {
  if (!format.nodeNamed) return kit::CurrentFiles().FindFileIgnoringCase(directory.c_str(), format.fileName);
  for (const std::string& name : DorInfoNames(node)) {
    std::string found = kit::CurrentFiles().FindFileIgnoringCase(directory.c_str(), name.c_str());
    if (!found.empty()) return found;
  }
  return "";
}

bool FindInDirectory(const std::string& directory, const DropFileFormat* only, uint16_t node, DropFileLocation* found) {
  for (const DropFileFormat* format : kFormats) {
    if (only != nullptr && only != format) continue;
    std::string name = FindFormat(directory, *format, node);
    if (!name.empty()) {
      found->path = JoinPath(directory, name);
      found->format = format;
      return true;
    }
  }
  return false;
}

// DORINFO followed by one character and .DEF, or by a dot and a node number.
bool IsDorInfoName(std::string_view base) {
  if (base.size() < 8 || !EqualsNoCase(base.substr(0, 7), "DORINFO")) return false;
  std::string_view rest = base.substr(7);
  if (EqualsNoCase(rest, ".DEF")) return true;
  if (rest.size() == 5 && EqualsNoCase(rest.substr(1), ".DEF")) return true;
  return rest.size() >= 2 && rest[0] == '.' && rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

const DropFileFormat* FormatNamed(std::string_view base) {
  for (const DropFileFormat* format : kFormats) {
    if (format->nodeNamed ? IsDorInfoName(base) : EqualsNoCase(base, format->fileName)) return format;
  }
  return nullptr;
}

DropFileFacts FactsOf(const KitControl& c) { return {c.timeLeft, c.securityLevel}; }

std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An RA-family BBS writes a DORINFOn.DEF beside EXITINFO.BBS; it has the line
// and the time left, which EXITINFO.BBS lacks or may hold in another sense.
void ReadDorInfoBeside(const std::string& exitInfoPath, KitControl& c) {
  std::string directory = Directory(exitInfoPath);
  std::string name = FindFormat(directory, kDorInfo, NodeOf(c));
  if (name.empty()) return;
  std::string text;
  if (CurrentFiles().ReadSmallFile(JoinPath(directory, name).c_str(), kMaxDropFileBytes, &text))
    ApplyDorInfoBesideExitInfo(text, c);
}

}  // namespace

namespace dropfile {
void SetText(char* field, size_t capacity, std::string_view value) { CopyText(field, capacity, value); }
}  // namespace dropfile

void CopyText(char* destination, size_t capacity, std::string_view text) {
  if (capacity == 0) return;
  size_t n = 0;
  while (n < text.size() && n + 1 < capacity && text[n] != '\0') {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = '\0';
}

std::vector<std::string> DorInfoNames(uint16_t node) {
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    for (const std::string& n : names)
      if (n == name) return;
    names.push_back(name);
  };
  auto withCharacter = [](char c) { return std::string("DORINFO") + c + ".DEF"; };
  if (node >= 1 && node <= 9) add(withCharacter(char('0' + node)));
  if (node == 10) add(withCharacter('0'));
  if (node >= 11 && node <= 36) add(withCharacter(char('A' + node - 11)));  // RA: 11 is A
  if (node >= 10 && node <= 15) add(withCharacter(char('A' + node - 10)));  // hex: 10 is A
  add("DORINFO." + std::to_string(node));
  add(withCharacter('1'));
  add("DORINFO.DEF");
  return names;
}

namespace {

// One place the search looks in, in its order: a directory ("" the current one),
// or the drop file's own name that -P or BBSDir gave.
struct SearchPlace {
  std::string path;
  const char* why;  // how the sysop named it
  bool file = false;
};

std::vector<SearchPlace> SearchPlaces(const KitControl& control) {
  std::vector<SearchPlace> places;
  std::string given(control.dropFileDir, strnlen(control.dropFileDir, sizeof control.dropFileDir));
  if (!given.empty()) places.push_back({given, "-P or BBSDir", !kit::CurrentFiles().IsDirectory(given.c_str())});
  places.push_back({"", "the current directory"});
  for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
    std::optional<std::string> directory = kit::CurrentProcess().EnvironmentVariable(variable);
    if (directory && !directory->empty()) places.push_back({*directory, variable});
  }
  return places;
}

// The drop file's own name: that file alone, in its directory, in its spelling or
// another case's.
bool FindNamed(const std::string& given, DropFileLocation* found) {
  std::string directory = Directory(given);
  std::string base = given.substr(directory.size());
  const DropFileFormat* format = FormatNamed(base);
  if (format == nullptr) return false;
  std::string name = kit::CurrentFiles().FindFileIgnoringCase(directory.c_str(), base.c_str());
  if (name.empty()) return false;
  found->path = JoinPath(directory, name);
  found->format = format;
  return true;
}

}  // namespace

bool FindDropFile(const KitControl& control, DropFileLocation* found) {
  const uint16_t node = NodeOf(control);
  for (const SearchPlace& place : SearchPlaces(control)) {
    if (place.file ? FindNamed(place.path, found) : FindInDirectory(place.path, nullptr, node, found)) return true;
  }
  return false;
}

DropFileLoad LoadDropFile(KitControl& control, std::string* path, Status* why) {
  loaded = Loaded{};
  DropFileLocation found;
  if (!FindDropFile(control, &found)) return DropFileLoad::kNotFound;
  *path = found.path;
  // A door killed during its write-back left its new file beside this one; one
  // that cannot be removed does not stop the session.
  CurrentFiles().RemoveStaleTemporaries(found.path.c_str()).IgnoreError();
  std::string bytes;
  if (Status read = kit::CurrentFiles().ReadSmallFile(found.path.c_str(), kMaxDropFileBytes, &bytes); !read) {
    if (why) *why = read;
    return DropFileLoad::kUnusable;
  }
  if (DropFileParse parse = found.format->parse(bytes, control); parse != DropFileParse::kOk) {
    if (why) *why = Status::Refused(found.path, parse.Why());
    return DropFileLoad::kUnusable;
  }
  if (found.format == &kExitInfo) ReadDorInfoBeside(found.path, control);

  if (found.format->writtenBack != nullptr) {
    loaded.loaded = true;
    loaded.path = found.path;
    if (loaded.path[0] != '/') {
      std::string here = kit::CurrentProcess().CurrentDirectory();
      if (!here.empty()) loaded.path = JoinPath(here, loaded.path);
    }
    loaded.format = found.format;
    loaded.bytes = std::move(bytes);
    loaded.read = FactsOf(control);
  }
  return DropFileLoad::kLoaded;
}

bool WriteBackDropFile(const KitControl& control, Status* failure) {
  if (failure) *failure = Status();
  if (!loaded.loaded) return false;
  DropFileFacts now = FactsOf(control);
  now.minutesLeft = int32_t(control.timeLeft) + control.timeCutOff;
  if (now.minutesLeft < 0) now.minutesLeft = 0;
  if (now == loaded.read) return false;
  std::string bytes = loaded.format->writtenBack(loaded.bytes, loaded.read, now);
  if (bytes == loaded.bytes) return false;
  // Once: a second KitExit finds nothing left to write.
  std::string path = std::move(loaded.path);
  loaded = Loaded{};
  Status status = CurrentFiles().ReplaceFile(path.c_str(), bytes);
  if (failure) *failure = status;
  return status.ok();
}

void ForgetLoadedDropFile() { loaded = Loaded{}; }

void StartupFatal(const char* message, const std::string& why) {
  const char* program = kitControl.programName[0] != '\0' ? kitControl.programName : "Door";
  std::string text(program, strnlen(program, sizeof kitControl.programName));
  text += ": ";
  text += message;
  text += "\n";
  // Nothing is left to do about a standard output that takes nothing.
  [[maybe_unused]] Status ignored = CurrentProcess().WriteOutput(text);
  if (!why.empty()) KitTellSysop(why);
  ExitProcess(0);
}

}  // namespace kit

KitDropFileSearch KitDropFileSearched() {
  KitDropFileSearch search;
  const std::string here = kit::CurrentProcess().CurrentDirectory();
  for (const kit::SearchPlace& place : kit::SearchPlaces(kitControl)) {
    std::string why = place.why;
    if (place.file && kit::FormatNamed(place.path.substr(kit::Directory(place.path).size())) == nullptr)
      why += ": neither a directory nor a drop file's name";
    // Relative names as the door took them, from its current directory.
    std::string path = place.path;
    if (path.empty() || path[0] != '/') path = here.empty() ? (path.empty() ? "." : path) : kit::JoinPath(here, path);
    if (!path.empty() && path.back() == '/' && path.size() > 1) path.pop_back();
    search.places.push_back(path + " (" + why + ")");
  }
  for (const kit::DropFileFormat* format : kit::kFormats) {
    if (!format->nodeNamed) {
      search.names.push_back(format->fileName);
      continue;
    }
    for (const std::string& name : kit::DorInfoNames(kit::NodeOf(kitControl))) search.names.push_back(name);
  }
  return search;
}

std::vector<std::string> KitDropFileNames() {
  std::vector<std::string> names;
  for (const kit::DropFileFormat* format : kit::kFormats)
    if (!format->nodeNamed) names.push_back(format->fileName);
  constexpr uint16_t kMostDorInfoNodes = 36;  // the last with a name of its own
  for (uint16_t node = 1; node <= kMostDorInfoNodes; ++node)
    for (const std::string& name : kit::DorInfoNames(node))
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}
