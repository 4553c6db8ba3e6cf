// Arbitrary bytes as DOOR.SYS and as DOOR32.SYS: both readers must keep every text
// field terminated inside its capacity and free of bytes a terminal acts on,
// whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "doorkit/dropfile.h"

namespace {

bool Printable(const char* text) {
  for (; *text != '\0'; ++text)
    if (uint8_t(*text) < 32 || uint8_t(*text) == 127) return false;
  return true;
}

void CheckTexts(const KitControl& c) {
  if (strnlen(c.callerName, sizeof c.callerName) == sizeof c.callerName ||
      strnlen(c.callerAlias, sizeof c.callerAlias) == sizeof c.callerAlias ||
      strnlen(c.sysopName, sizeof c.sysopName) == sizeof c.sysopName || c.timeLeft < 0) {
    std::abort();
  }
  if (c.callerName[0] == '\0' || !Printable(c.callerName) || !Printable(c.callerAlias) || !Printable(c.sysopName))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  KitControl doorSys;
  if (kit::ParseDoorSys(text, doorSys) == kit::DropFileParse::kOk) CheckTexts(doorSys);
  KitControl door32;
  if (kit::ParseDoor32Sys(text, door32) == kit::DropFileParse::kOk) CheckTexts(door32);
  return 0;
}
