// ballotra-net: the door's side of polls across an FTN network, run by the sysop
// in the door's directory from the tosser's after-toss hook or an event. import
// takes the echo area's new messages into the data files, export writes what this
// board has to tell as one packet for the tosser, run does both, status shows
// what BALLOTRA.NET knows. Exit status: 0 done, 1 a file could not be used (or
// network polls are off), 2 a usage error.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/settings.h"
#include "common/state.h"
#include "doorkit/kit.h"
#include "doorkit/platform/forwarding.h"
#include "doorkit/posix/platform_posix.h"
#include "network/address.h"
#include "network/message.h"
#include "network/net_program.h"

namespace {

constexpr char kProgram[] = "ballotra-net";

constexpr char kUsage[] =
    "Usage: ballotra-net import|export|run|status [--dir DIR]\n"
    "Run in the door's directory (or name it with --dir), where BALLOTRA.CFG sets\n"
    "NetworkAddress, NetworkArea, NetworkBase and NetworkOutbound:\n"
    "  import     take the echo area's new messages (its JAM base) into the questions\n"
    "  export     write what this board has to tell as one packet for the tosser\n"
    "  run        import, then export\n"
    "  status     the network questions, the boards heard from, what waits to be sent\n"
    "  --dir DIR  the door's directory, in place of the current one\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit status: 0 done, 1 a file could not be used (or network polls are off),\n"
    "2 a usage error.\n";

enum class Command { kImport, kExport, kRun, kStatus };

void Usage(const std::string& message) {
  netprog::Own().WriteError(std::string(kProgram) + ": " + message + "\n").IgnoreError();
}

// The POSIX platform without a caller's line or a console: a wait is only time
// passing (a held file's retries), and the kit's start-up texts go to standard
// error, which a hook's log keeps.
class QuietPlatform {
 public:
  explicit QuietPlatform(kit::PosixPlatform& base) : line_(base.terminal(), "ballotra-net"), process_(base.process()) {
    facets_ = kit::Platform{&base.clock(), &base.files(), &line_, &console_, &process_};
  }
  const kit::Platform& Facets() const { return facets_; }

 private:
  kit::NoCallerLine line_;
  kit::NoConsole console_;
  kit::BesideTheDoorProcess process_;
  kit::Platform facets_;
};

struct Options {
  Command command = Command::kStatus;
  bool haveCommand = false;
  std::string dir;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  static constexpr struct {
    const char* name;
    Command command;
  } kCommands[] = {
      {"import", Command::kImport}, {"export", Command::kExport}, {"run", Command::kRun}, {"status", Command::kStatus}};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--dir" || arg.starts_with("--dir=")) {
      std::string_view value;
      if (arg == "--dir") {
        if (i + 1 >= argc) {
          Usage("--dir needs a value");
          return false;
        }
        value = argv[++i];
      } else {
        value = arg.substr(6);
      }
      if (value.empty()) {
        Usage("--dir needs a value");
        return false;
      }
      o->dir = value;
      continue;
    }
    bool known = false;
    for (const auto& c : kCommands) {
      if (arg != c.name) continue;
      if (o->haveCommand) {
        Usage("one command at a time, not " + std::string(arg) + " as well (--help lists them)");
        return false;
      }
      o->command = c.command;
      o->haveCommand = known = true;
    }
    if (!known) {
      Usage((arg.starts_with("-") ? "unknown option " : "unknown command ") + std::string(arg) +
            " (--help lists them)");
      return false;
    }
  }
  if (!o->haveCommand) {
    Usage("which command: import, export, run or status? (--help tells more)");
    return false;
  }
  return true;
}

const char* HelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return kUsage;
    if (std::strcmp(argv[i], "--version") == 0) return "ballotra-net (ballotra) " BALLOTRA_VERSION "\n";
  }
  return nullptr;
}

// The Network* keywords, checked. False after one line naming the keyword or the
// file and why; *off when polls are off.
bool ReadSetup(netprog::NetSetup* setup, bool* off) {
  *off = !votingSettings.NetworkOn();
  if (*off) return false;
  std::optional<net::Address> address = net::ParseAddress(votingSettings.NetworkAddress);
  if (!address) {
    netprog::Complain("NetworkAddress " + votingSettings.NetworkAddress +
                      ": not an FTN address (zone:net/node or zone:net/node.point)");
    return false;
  }
  setup->board.address = *address;
  setup->board.name =
      votingSettings.NetworkName.empty() ? std::string(kitControl.systemName) : votingSettings.NetworkName;
  setup->area = votingSettings.NetworkArea;
  setup->base = votingSettings.NetworkBase;
  setup->outbound = votingSettings.NetworkOutbound;
  if (!votingSettings.NetworkKey.empty()) {
    if (kit::Status read = net::ReadKeyFile(votingSettings.NetworkKey, &setup->key); !read) {
      netprog::Complain("NetworkKey " + votingSettings.NetworkKey + ": " + read.Reason());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* text = HelpOrVersion(argc, argv)) return netprog::Own().WriteOutput(text) ? 0 : 1;
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  kit::PosixPlatform posix(kit::ConsoleSetup{-1, -1, 0});
  QuietPlatform platform(posix);
  kit::InstallPlatform(platform.Facets());
  if (!options.dir.empty()) {
    if (kit::Status entered = kit::CurrentProcess().ChangeDirectory(options.dir.c_str()); !entered) {
      Usage("cannot enter the directory " + options.dir + ": " + entered.Reason());
      return 1;
    }
  }
  StartKitBesideTheDoor(kProgram);

  netprog::NetSetup setup;
  bool off = false;
  if (!ReadSetup(&setup, &off)) {
    if (!off) return 1;
    const std::string text =
        "network polls are off: BALLOTRA.CFG sets not all of NetworkAddress, NetworkArea, NetworkBase and "
        "NetworkOutbound";
    if (options.command == Command::kStatus) {
      netprog::Say(text);
      return 0;
    }
    netprog::Complain(text);
    return 1;
  }
  netprog::HeldBoard board;
  switch (options.command) {
    case Command::kImport:
      return netprog::Import(setup, board);
    case Command::kExport:
      return netprog::Export(setup, board);
    case Command::kRun: {
      // Under one hold: no door comes between the two, and the export starts from
      // the files its import wrote. It goes on after a failed import, from the
      // files read afresh: this board's own news does not wait for the area's.
      const int imported = netprog::Import(setup, board);
      if (imported != 0) board = netprog::HeldBoard();
      const int exported = netprog::Export(setup, board);
      return imported != 0 ? imported : exported;
    }
    case Command::kStatus:
      return netprog::Status(setup);
  }
  return 2;
}
