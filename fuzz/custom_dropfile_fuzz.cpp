// Arbitrary bytes as a custom drop file, read under a description that the input's
// first bytes choose: every text field must stay terminated inside its capacity and
// free of bytes a terminal acts on, and the session must come out with time to run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/config/config_reader.h"
#include "doorkit/dropfile/custom_dropfile.h"
#include "doorkit/core/kit_internal.h"

namespace {

template <size_t N>
void CheckText(const char (&field)[N]) {
  size_t n = strnlen(field, N);
  if (n == N) std::abort();
  for (size_t i = 0; i < n; ++i) {
    if (uint8_t(field[i]) < 32 || uint8_t(field[i]) == 127) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kitControl = KitControl{};
  KitFillDefaultTexts();
  KitConfigHeld held;
  KitConfigParse("", 0, 0, kitControl, held);  // fills the line-type table
  size_t count = size > 0 ? data[0] % 64 : 0;
  size_t start = 1 + count < size ? 1 + count : size;
  kit::CustomDropFile file;
  kit::CustomDropFileStart("FUZZ.DRP", std::string(reinterpret_cast<const char*>(data) + start, size - start),
                           kitControl, &file);
  for (size_t i = 1; i < start; ++i) {
    // One past the table: a name of no type, which still takes its line.
    int type = data[i] % (kKitLineTypeCount + 1);
    kit::CustomDropFileLine(type < kKitLineTypeCount ? kitControl.customLineTypes[type] : "NOSUCHTYPE", kitControl,
                            &file);
  }
  bool usable = kit::CustomDropFileFinish(kitControl, &file);
  CheckText(kitControl.callerName);
  CheckText(kitControl.callerAlias);
  CheckText(kitControl.callerLocation);
  CheckText(kitControl.sysopName);
  CheckText(kitControl.systemName);
  if (usable != (kitControl.callerName[0] != '\0')) std::abort();
  if (kitControl.timeLeft <= 0 || file.open) std::abort();
  if (kitControl.lineKind == kit::LineKind::kNone && kitControl.baudRate != 0) std::abort();
  return 0;
}
