// Arbitrary bytes as a configuration file: the reader must stay inside every field
// and hand the door's handler only bounded, terminated texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "doorkit/config/config_reader.h"
#include "doorkit/core/kit_internal.h"

namespace {

void CheckLine(const char* keyword, const char* value) {
  if (std::strlen(keyword) > 32 || std::strlen(value) > 256) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kitControl = KitControl{};
  KitFillDefaultTexts();
  kitControl.customKeywordHandler = CheckLine;
  KitConfigHeld held;
  int weekday = size > 0 ? data[0] % 7 : 0;
  KitConfigParse(reinterpret_cast<const char*>(data), size, weekday, kitControl, held);
  if (strnlen(kitControl.dropFileDir, sizeof kitControl.dropFileDir) == sizeof kitControl.dropFileDir ||
      strnlen(held.sysopName, sizeof held.sysopName) == sizeof held.sysopName ||
      strnlen(held.doorDir, sizeof held.doorDir) == sizeof held.doorDir) {
    std::abort();
  }
  return 0;
}
