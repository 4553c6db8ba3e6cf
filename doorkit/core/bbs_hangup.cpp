// Asking a BBS that ignores errorlevels to hang up after the sysop ended the call.
#include <optional>
#include <string>

#include "doorkit/core/kit_internal.h"
#include "doorkit/kit.h"

namespace {

constexpr int kSysopHangUpCode = 2;
// The node directory of a BBS that takes this file in it as its hang-up.
constexpr char kNodeDirectoryVariable[] = "SBBSNODE";
constexpr char kHangUpFile[] = "hangup.now";

}  // namespace

void KitAskBbsToHangUp(int code) {
  if (code != kSysopHangUpCode) return;
  std::optional<std::string> node = kit::CurrentProcess().EnvironmentVariable(kNodeDirectoryVariable);
  if (!node || node->empty() || !kit::CurrentFiles().IsDirectory(node->c_str())) return;
  std::string name = *node;
  if (name.back() != '/') name += '/';
  name += kHangUpFile;
  kit::Status made = kit::CurrentFiles().TouchFile(name.c_str());
  if (!made) KitTellSysop("Unable to ask the BBS to hang up: " + made.ToString());
}
