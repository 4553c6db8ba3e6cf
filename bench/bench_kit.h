// The kit started in-process on the POSIX platform, with one end of a socket pair
// as the caller's line and no local console, for benchmarks of kit and store calls.
#pragma once

#include <sys/socket.h>

#include "doorkit/kit.h"
#include "doorkit/posix/platform_posix.h"

namespace bench {

class BenchKit {
 public:
  BenchKit() : platform({-1, -1, 0}) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) line[0] = line[1] = -1;
    kit::InstallPlatform(platform.Facets());
    kitControl.initialised = true;
    platform.terminal().AttachLine(kit::LineKind::kStdio, line[0]);
  }
  bool ok() const { return line[0] >= 0; }

  kit::PosixPlatform platform;
  int line[2] = {-1, -1};  // line[1] is the caller's end
};

}  // namespace bench
