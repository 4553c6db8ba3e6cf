// The process facet of the platform: its environment and working directory, the
// texts a program prints itself (start-up messages, usage), and its end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/platform/status.h"

namespace kit {

class Process {
 public:
  virtual ~Process() = default;

  virtual std::optional<std::string> EnvironmentVariable(const char* name) = 0;  // none when unset
  // Relative names are taken from the new directory on. Fails (and nothing
  // changes) when it is not a directory that can be entered.
  virtual Status ChangeDirectory(const char* directory) = 0;
  virtual std::string CurrentDirectory() = 0;  // absolute; empty when it cannot be told

  // Start-up messages and usage texts: standard output, written at once.
  virtual Status WriteOutput(std::string_view text) = 0;
  // Complaints about how the program was started: standard error, at once.
  virtual Status WriteError(std::string_view text) = 0;

  // Ends the process with the code; pending output is flushed first.
  [[noreturn]] virtual void Exit(int code) = 0;
  // hook runs once if the process ends other than through Exit: main returns or
  // exit() is called. Never on Exit, a signal or abort. A later call replaces the
  // hook; nullptr removes it. Whatever the hook calls must still work then: the
  // kit's and the door's globals are alive, statics made after this call are not.
  virtual void SetEndHook(void (*hook)()) = 0;
};

// process.Exit(code), for an override that ends through another process: never
// returns, whatever an override of that one does.
[[noreturn]] inline void ExitThrough(Process& process, int code) {
  process.Exit(code);
  std::abort();
}

}  // namespace kit
