// Arbitrary bytes as every drop-file format: each reader must keep every text field
// terminated inside its capacity and free of bytes a terminal acts on, whatever the
// file holds. The write-backs must keep the file's size (EXITINFO.BBS) or its line
// count and line ends (DOOR.SYS), and give the bytes back unchanged when no fact
// changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/dropfile/dropfile.h"
#include "testing/text_count.h"

namespace {

using testtext::Count;

bool Printable(const char* text) {
  for (; *text != '\0'; ++text)
    if (uint8_t(*text) < 32 || uint8_t(*text) == 127) return false;
  return true;
}

void CheckTexts(const KitControl& c) {
  if (strnlen(c.callerName, sizeof c.callerName) == sizeof c.callerName ||
      strnlen(c.callerAlias, sizeof c.callerAlias) == sizeof c.callerAlias ||
      strnlen(c.sysopName, sizeof c.sysopName) == sizeof c.sysopName ||
      strnlen(c.systemName, sizeof c.systemName) == sizeof c.systemName || c.timeLeft < 0) {
    std::abort();
  }
  if (c.callerName[0] == '\0' || !Printable(c.callerName) || !Printable(c.callerAlias) || !Printable(c.sysopName) ||
      !Printable(c.systemName))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto parse : {kit::ParseDoorSys, kit::ParseDoor32Sys, kit::ParseDorInfo, kit::ParseChainTxt,
                     kit::ParseSfDoorsDat, kit::ParseCallInfoBbs, kit::ParseExitInfoBbs}) {
    KitControl c;
    if (parse(text, c) == kit::DropFileParse::kOk) CheckTexts(c);
  }
  KitControl beside;
  kit::ApplyDorInfoBesideExitInfo(text, beside);
  if (beside.timeLeft < 0) std::abort();

  // The facts from the first bytes, so that the fuzzer steers them too.
  auto word = [&](size_t at) { return size > at + 1 ? int(data[at] | data[at + 1] << 8) : 0; };
  const kit::DropFileFacts read{45, 50};
  const kit::DropFileFacts now{word(0) - 1000, uint16_t(word(2))};
  std::string doorSys = kit::DoorSysWrittenBack(text, read, now);
  // A CR inside a replaced field goes with it; the line ends stay.
  if (Count(doorSys, "\n") != Count(text, "\n") || Count(doorSys, "\r\n") != Count(text, "\r\n")) std::abort();
  if (kit::DoorSysWrittenBack(text, read, read) != text) std::abort();
  if (kit::ExitInfoWrittenBack(text, read, now).size() != size) std::abort();
  if (kit::ExitInfoWrittenBack(text, read, read) != text) std::abort();
  return 0;
}
