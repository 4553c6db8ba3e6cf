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

kit::Process& Own() {
  static kit::PosixProcess process(nullptr);
  return process;
}

void Usage(const std::string& message) {
  Own().WriteError(std::string(kProgram) + ": " + message + "\n").IgnoreError();
}

// The POSIX platform without a caller's line or a console: a wait is only time
// passing (a held file's retries), and the kit's start-up texts go to standard
// error, which a hook's log keeps.
class QuietPlatform {
 public:
  explicit QuietPlatform(kit::PosixPlatform& base) : line_(base.terminal()), process_(base.process()) {
    facets_ = kit::Platform{&base.clock(), &base.files(), &line_, &console_, &process_};
  }
  const kit::Platform& Facets() const { return facets_; }

 private:
  class NoLine final : public kit::ForwardingLine {
   public:
    using ForwardingLine::ForwardingLine;
    void AttachLine(kit::LineKind, int) override {}
    kit::Status ConnectTo(const char*, const char*, int, int* fd) override {
      *fd = -1;
      return kit::Status::Refused("connect", "no line in ballotra-net");
    }
    kit::Status AttachSerialLine(const kit::SerialLineSetup& setup) override {
      return kit::Status::Refused(setup.device, "no line in ballotra-net");
    }
    kit::LineKind Kind() const override { return kit::LineKind::kNone; }
    void SendToLine(std::string_view) override {}
    void Flush() override {}
    void LimitOutputWait(int64_t) override {}
    bool OutputRefused() override { return false; }
    bool AskTerminalUtf8(int, int) override { return false; }
    bool CarrierLost() override { return false; }
    void HangUp() override {}
    void RestoreLine() override {}
  };

  class NetProcess final : public kit::ForwardingProcess {
   public:
    explicit NetProcess(kit::Process& base) : ForwardingProcess(base), base_(base) {}
    kit::Status WriteOutput(std::string_view text) override { return base_.WriteError(text); }
    // The kit ends the program only when it cannot start (a DoorDir it cannot
    // enter): a failure, whatever code the door would give a BBS.
    [[noreturn]] void Exit(int code) override { kit::ExitThrough(base_, code == 0 ? 1 : code); }
    void SetEndHook(void (*)()) override {}

   private:
    kit::Process& base_;
  };

  NoLine line_;
  kit::NoConsole console_;
  NetProcess process_;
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

void StartKit() {
  InstallDoorConfiguration();
  kitControl.forceLocal = true;
  kitControl.noCaller = true;
  kitControl.loggingDisabled = true;
  std::strcpy(kitControl.programName, kProgram);
  KitInit();
  kitControl.timeLeft = INT16_MAX;
  kitControl.inactivityTimeout = 0;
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
  if (const char* text = HelpOrVersion(argc, argv)) return Own().WriteOutput(text) ? 0 : 1;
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
  StartKit();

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
