// The door's command line.
#pragma once

#include <cstddef>

// Copies what follows the two-character option prefix of argument into
// destination, at most capacity characters, and ends it with a NUL (destination
// holds capacity + 1 bytes).
void CopyOptionValue(char* destination, size_t capacity, const char* argument);

// Reads the options from argv[1] on into kitControl and sessionState. Each
// argument only has to begin with an option's name (ASCII case ignored); the
// first name of the table that matches decides, others are ignored silently.
// localLogin runs the moment -L is met; it is a parameter so tests can watch it.
void ReadCommandLine(int argc, const char* const* argv, void (*localLogin)());

// `ballotra attach NODE [DIRECTORY]`, from argv[2] on: the node and the directory
// ("" for the current one). A usage error (no node, a node that is not a number
// from 1 to 65535, an option, a word after the directory) writes "ballotra attach: "
// with the problem and the usage line on standard error and ends the process with
// code 2.
struct AttachArguments {
  int node;
  const char* directory;
};
AttachArguments ReadAttachArguments(int argc, const char* const* argv);
