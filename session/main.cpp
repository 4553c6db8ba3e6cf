#include <strings.h>

#include <cstdio>
#include <cstring>

#include "doorkit/platform/platform.h"
#include "session/startup.h"

namespace {

constexpr char kUsage[] =
    "Usage: ballotra [options]           a session for the caller the BBS's drop file names\n"
    "       ballotra -L [options]        a local session on this terminal\n"
    "       ballotra -M                  maintenance run: delete old questions, pack the data files\n"
    "       ballotra attach N [DIR]      attach this terminal to node N's console\n"
    "\n"
    "The door works in its current directory (BALLOTRA.CFG and its data files).\n"
    "Options begin with their name, ignore case, and take values without a space:\n"
    "  -L              local session: a name box asks for the caller's name\n"
    "  -M              maintenance run, then errorlevel 10\n"
    "  -Pdir           where the drop file is (a directory or the file's own name)\n"
    "  -Nn             node number, 1 to 65535 (TASK and the Node keyword win)\n"
    "  -Sn             security level for this session\n"
    "  -Cname          configuration file instead of BALLOTRA.CFG\n"
    "  -LOG            keep a log in BALLOTRA.LOG\n"
    "  -NAD            do not detect the caller's terminal\n"
    "  -RDBPS          on a serial line, set the port to the drop file's rate\n"
    "  -Hhost:port     connect to that address and use it as the caller's line\n"
    "  -Hn             the caller's line is the inherited socket descriptor n\n"
    "  -RAW, -TELNET   the socket line carries no telnet, or telnet\n"
    "  -STDIO          the caller is on standard input and output, whatever the drop file says\n"
    "  -CONSOLE        this terminal is the sysop's console on a -Hhost:port line too\n"
    "  -UTF8           the caller's terminal is UTF-8\n"
    "  -F, -FNQ, -FQ   vote on new questions first; then offer the door, leave, leave quietly\n"
    "  -FA, -FC        tell the number of new questions; then offer to vote, leave\n"
    "  --check-config  check BALLOTRA.CFG (or -Cname's file) line by line and end: 0 when sound\n"
    "  --help, -h, -?  this text (-help too, in any case)\n"
    "  --version       the version\n"
    "\n"
    "ballotra attach ends with 0 once detached or the session is over, 1 when there is\n"
    "nothing to attach to, 2 for a usage error (a node not from 1 to 65535, an option).\n";

// Whole words, not the prefixes the door's options are matched by: -h is not
// the -H of a line's address, and -HELP would be that address without this.
bool AsksForHelp(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return true;
  for (const char* word : {"-h", "-help", "-?"})
    if (strcasecmp(argument, word) == 0) return true;
  return false;
}

// The text for the first --help or --version among the arguments, or none.
const char* HelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (AsksForHelp(argv[i])) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return "ballotra " BALLOTRA_VERSION "\n";
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else is read: no configuration, no drop file, no data
  // file, and the terminal's modes left as they are.
  if (const char* text = HelpOrVersion(argc, argv)) {
    return kit::CurrentProcess().WriteOutput(text) ? 0 : 1;
  }
  // Before the attach command and a session: the check reads nothing else.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--check-config") == 0) CheckConfiguration(argc, argv);
  RunDoor(argc, argv);
}
