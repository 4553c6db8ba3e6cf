// The door's one seam to the operating system, in five facets that change for
// different reasons:
//   Clock    (clock.h)    wall time, monotonic time, local time
//   Files    (files.h)    data files and their holds, small reads, directories,
//                         the log's append, files replaced or published in one step
//   Line     (line.h)     the caller's line in its kinds, and the one wait for a key
//   Console  (console.h)  the sysop's console: the door's own terminal or the
//                         attach socket, and the shell
//   Process  (process.h)  environment, working directory, start-up texts, exit
// Nothing else in the kit or the door calls the system for files, sockets, polls,
// terminals or the process. Fallible calls return a Status (status.h) saying why.
// The POSIX side is doorkit/posix/; tests install a fake (testing/fake_platform.h),
// and a double that changes one facet forwards the rest (forwarding.h).
#pragma once

#include "doorkit/platform/clock.h"
#include "doorkit/platform/console.h"
#include "doorkit/platform/files.h"
#include "doorkit/platform/line.h"
#include "doorkit/platform/process.h"
#include "doorkit/platform/status.h"

namespace kit {

// One implementation of each facet; one object may serve several.
struct Platform {
  Clock* clock = nullptr;
  Files* files = nullptr;
  Line* line = nullptr;
  Console* console = nullptr;
  Process* process = nullptr;
};

// The platform in force: the POSIX one on the process's standard input and output
// unless another was installed.
const Platform& CurrentPlatform();
inline Clock& CurrentClock() { return *CurrentPlatform().clock; }
inline Files& CurrentFiles() { return *CurrentPlatform().files; }
inline Line& CurrentLine() { return *CurrentPlatform().line; }
inline Console& CurrentConsole() { return *CurrentPlatform().console; }
inline Process& CurrentProcess() { return *CurrentPlatform().process; }

// Every facet must be set; the objects must outlive the installation.
void InstallPlatform(const Platform& platform);
void UninstallPlatform();  // the POSIX one again

// CurrentProcess().Exit(code), which never returns, whatever an override does.
[[noreturn]] void ExitProcess(int code);

}  // namespace kit
