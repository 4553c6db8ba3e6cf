// The POSIX platform as one bundle of its facets, and the platform in force.
#include "doorkit/posix/platform_posix.h"

#include <cstdlib>

namespace kit {

PosixPlatform::PosixPlatform(ConsoleSetup console) : terminal_(console) {
  facets_ = Platform{&clock_, &files_, &terminal_, &terminal_, &process_};
}

namespace {

const Platform* gInstalled = nullptr;
Platform gInstalledCopy;

}  // namespace

const Platform& CurrentPlatform() {
  if (gInstalled) return *gInstalled;
  static PosixPlatform posix;
  return posix.Facets();
}

void InstallPlatform(const Platform& platform) {
  if (!platform.clock || !platform.files || !platform.line || !platform.console || !platform.process) std::abort();
  gInstalledCopy = platform;
  gInstalled = &gInstalledCopy;
}

void UninstallPlatform() { gInstalled = nullptr; }

void ExitProcess(int code) { ExitThrough(CurrentProcess(), code); }

}  // namespace kit
