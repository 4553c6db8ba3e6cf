// The door's start-up: from the command line to the session flow.
#pragma once

// Fills KitControl, reads the command line, starts the kit, applies the overrides
// that need the caller's facts and runs the session. Every path ends the process.
[[noreturn]] void RunDoor(int argc, const char* const* argv);

// `ballotra --check-config`: checks BALLOTRA.CFG in the current directory (any
// spelling), or the file that -C among the arguments names, line by line
// (KitCheckConfiguration) and prints each problem, then the file's name and the
// count, on standard output. Ends the process: 0 when the file is sound, 1 when it
// has a problem or cannot be read (or, without -C, is not there; the reason on
// standard error). Writes no file, starts no session, leaves the terminal alone.
[[noreturn]] void CheckConfiguration(int argc, const char* const* argv);

// The kit's no-drop-file hook: prints the local-mode hint on standard output, tells
// the sysop where the door looked and for which names (KitTellSysop: standard
// error, and the log with -LOG), and ends the process with code 10.
[[noreturn]] void NoDropFileHandler();

// Runs at the start of every kernel pass; must stay cheap.
void KernelIdleHook();

// The -L name box on the local console, drawn before the kit starts. Fills
// callerName (trimmed; possibly empty) or, on Esc, ends the process with code 10.
void LocalLogin();
