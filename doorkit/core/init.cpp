#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/config/config_reader.h"
#include "doorkit/config/config_values.h"
#include "doorkit/core/kit_internal.h"
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/kit.h"

namespace {

// A local session is the sysop at the console: these stand in for the drop file.
constexpr uint16_t kLocalSecurity = 100;
constexpr int16_t kLocalMinutes = 60;
constexpr const char* kLocalSysopName = "Sysop";

void LocalSetUp(KitControl& c) {
  c.ansiOn = true;
  c.timeLeft = kLocalMinutes;
  c.baudRate = 0;
  c.securityLevel = kLocalSecurity;
  c.lineKind = kit::LineKind::kNone;
  c.lineHandle = -1;
}

// Runs after the held-back values, so that a SysopName line names the local caller.
void NameLocalCaller(KitControl& c) {
  if (c.sysopName[0] == '\0') kit::CopyText(c.sysopName, sizeof c.sysopName, kLocalSysopName);
  if (c.callerName[0] == '\0') kit::CopyText(c.callerName, sizeof c.callerName, c.sysopName);
  if (c.callerAlias[0] == '\0') kit::CopyText(c.callerAlias, sizeof c.callerAlias, c.callerName);
}

void ReadDropFile(KitControl& c) {
  std::string path;
  kit::Status why;
  switch (kit::LoadDropFile(c, &path, &why)) {
    case kit::DropFileLoad::kLoaded:
      return;
    case kit::DropFileLoad::kNotFound:
      if (c.noDropFileHook != nullptr) c.noDropFileHook();
      kit::StartupFatal("No drop file found.");
    case kit::DropFileLoad::kUnusable:
      kit::StartupFatal(("Unable to use the drop file " + path + ".").c_str(),
                        "Unable to use the drop file " + path + ": " + why.Reason());
  }
}

// TASK names the node on multi-node systems and wins over Node and -N.
void ApplyTaskVariable(KitControl& c) {
  std::optional<std::string> task = kit::CurrentProcess().EnvironmentVariable("TASK");
  if (!task) return;
  for (char digit : *task) {
    if (digit >= '0' && digit <= '9') {
      c.nodeNumber = uint16_t(kit::ConfigInteger(task->c_str()));
      return;
    }
  }
}

// The serial port SerialDevice and the port number name; empty when they name none.
std::string SerialDevice(const KitControl& c) {
  std::string device = c.serialDevice;
  if (device.empty()) return c.serialPort >= 0 ? "/dev/ttyS" + std::to_string(c.serialPort) : "";
  size_t star = device.find('*');
  if (star == std::string::npos) return device;
  if (c.serialPort < 0) return "";
  return device.replace(star, 1, std::to_string(c.serialPort));
}

// A host that listens for its door answers at once; a caller should not wait long
// before a door that cannot reach it says so.
constexpr int kConnectTimeoutMs = 10'000;

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; });
}

// host:port, or [IPv6]:port, whose brackets keep the address's own colons apart.
bool SplitAddress(std::string_view address, std::string* host, std::string* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = address.substr(0, colon), number = address.substr(colon + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string_view::npos) {
    return false;
  }
  if (name.empty() || !AllDigits(number) || number.size() > 5 || std::stoi(std::string(number)) == 0 ||
      std::stoi(std::string(number)) > 65535)
    return false;
  *host = name;
  *port = number;
  return true;
}

// -STDIO: a host that runs its doors on standard input and output may say
// otherwise in its drop file. -H (after this) and a local session win.
void ChooseStdioLine(KitControl& c) {
  if (!c.stdioLine || c.forceLocal) return;
  c.lineKind = kit::LineKind::kStdio;
  c.lineHandle = -1;
}

// -H replaces the drop file's line with an inherited socket (all digits) or with
// one the door connects itself; a local session stays local. Then a socket takes
// its kind: -RAW, -TELNET and SocketTelnet say, else a line the door connected is
// raw (the host speaks telnet to the caller itself) and an inherited one telnet.
// True when the door is to connect the line.
bool ChooseSocketLine(KitControl& c) {
  bool connectBack = false;
  std::string_view address = c.lineAddress;
  if (!c.forceLocal && !address.empty()) {
    if (!AllDigits(address)) {
      connectBack = true;
      c.lineHandle = -1;
    } else if (address.size() > 9 || !kit::CurrentLine().IsSocket(std::stoi(std::string(address)))) {
      kit::StartupFatal(("No socket at handle " + std::string(address) + " for -H.").c_str());
    } else {
      c.lineHandle = std::stoi(std::string(address));
    }
    c.lineKind = kit::LineKind::kSocket;
  }
  if (c.lineKind == kit::LineKind::kSocket && (c.socketTelnet >= 0 ? c.socketTelnet == 0 : connectBack))
    c.lineKind = kit::LineKind::kRawSocket;
  return connectBack;
}

void ConnectBack(KitControl& c) {
  std::string address = c.lineAddress, host, port, error = "not host:port";
  int fd = -1;
  if (SplitAddress(address, &host, &port)) {
    kit::Status status = kit::CurrentLine().ConnectTo(host.c_str(), port.c_str(), kConnectTimeoutMs, &fd);
    if (!status) error = status.Reason();
  }
  if (fd < 0) kit::StartupFatal(("Unable to connect to " + address + ": " + error + ".").c_str());
  c.lineHandle = fd;
}

// Most BBSes write a port (COM1) even for a telnet caller on the standard streams,
// so a port in the drop file alone never makes a serial line: the sysop asks for
// one with SerialDevice or SerialPort (unless -STDIO says otherwise), or DOOR32.SYS
// hands a serial port over. A local session and a socket stay as they are.
void AttachCallersLine(KitControl& c, bool connectBack, bool consoleOnSocket) {
  if (connectBack) ConnectBack(c);
  // Before the line is attached, which would take the door's own terminal into raw
  // mode: a terminal the socket replaces keeps its modes as found.
  if (consoleOnSocket) kit::CurrentConsole().ListenForConsole(KitConsoleSocketName(c.nodeNumber).c_str());
  if (c.lineKind == kit::LineKind::kStdio && c.serialAsked && !c.stdioLine) {
    c.lineKind = kit::LineKind::kSerial;
    c.lineHandle = -1;
  }
  if (c.lineKind != kit::LineKind::kSerial) {
    kit::CurrentLine().AttachLine(c.lineKind, c.lineHandle);
    return;
  }
  kit::SerialLineSetup setup;
  setup.fd = c.lineHandle;
  if (setup.fd < 0) {
    setup.device = SerialDevice(c);
    if (setup.device.empty()) kit::StartupFatal("No serial port for SerialDevice: the drop file names none.");
  }
  // The port keeps the rate the BBS set unless -RDBPS asks for the drop file's
  // (LockedBPS's, when given).
  if ((c.disableFlags & kKeepPortSpeed) == 0) setup.rate = c.baudRate;
  kit::Status status = kit::CurrentLine().AttachSerialLine(setup);
  if (!status) {
    std::string port = setup.fd >= 0 ? "handle " + std::to_string(setup.fd) : setup.device;
    kit::StartupFatal(("Unable to open the serial port " + port + ": " + status.Reason() + ".").c_str());
  }
}

// How long a telnet client that says nothing may hold up the start, and how
// long one that agreed may take to tell all its terminal's names.
constexpr int kTerminalTypeAnswerMs = 300;
constexpr int kTerminalTypeNamesMs = 1000;

// -UTF8 wins over CallerUTF8; Auto asks a telnet client, and counts every other
// line as code page 437. A local session has no line to translate.
bool CallerTakesUtf8(const KitControl& c) {
  if (kit::CurrentLine().Kind() == kit::LineKind::kNone) return false;
  if (c.utf8Option) return true;
  switch (c.callerUtf8Choice) {
    case KitCallerUtf8::kYes:
      return true;
    case KitCallerUtf8::kNo:
      return false;
    case KitCallerUtf8::kAuto:
      break;
  }
  return kit::CurrentLine().AskTerminalUtf8(kTerminalTypeAnswerMs, kTerminalTypeNamesMs);
}

bool starting = false;

}  // namespace

void KitStartupFatal(const char* message) { kit::StartupFatal(message); }

void KitInit() {
  // A kit operation called from a hook while the kit starts must not start it again.
  if (kitControl.initialised || starting) return;
  starting = true;
  struct Unmark {
    ~Unmark() { starting = false; }
  } unmark;

  KitControl& c = kitControl;
  // Colour words are read already by the configuration file's colour keywords.
  KitFillDefaultTexts();
  if (c.configReader != nullptr) c.configReader();
  ApplyTaskVariable(c);
  if (c.forceLocal) {
    LocalSetUp(c);
  } else if (!c.customDropFile) {
    // The drop file names the node only when -N, Node and TASK gave none.
    const uint16_t chosenNode = c.nodeNumber;
    ReadDropFile(c);
    if (chosenNode != 0) c.nodeNumber = chosenNode;
  }
  KitConfigApplyHeld();
  ChooseStdioLine(c);
  const bool connectBack = ChooseSocketLine(c);
  // A door that connects back to its host was started by the host, never at a
  // sysop's terminal: whatever its standard output is (a pty the host reads and
  // throws away, so it never counts as unread), its console is the node's socket
  // from the start, unless -CONSOLE asks for the terminal.
  const bool consoleOnSocket = connectBack && !c.consoleOnTerminal;
  if (c.lineKind != kit::LineKind::kNone && c.lockedBps != 1) c.baudRate = c.lockedBps;
  if (c.forceLocal) NameLocalCaller(c);
  if (c.nodeNumber == 0) c.nodeNumber = 1;
  if (c.maximumDoorTime >= 1 && c.maximumDoorTime <= 1440 && c.timeLeft > c.maximumDoorTime) {
    c.timeCutOff = int16_t(c.timeLeft - c.maximumDoorTime);
    c.timeLeft = c.maximumDoorTime;
  }

  AttachCallersLine(c, connectBack, consoleOnSocket);
  kit::CurrentConsole().SetCallerAtKeyboard(!c.noCaller);
  c.callerUtf8 = CallerTakesUtf8(c);
  // A remote session with no terminal of its own (the usual door under a Linux BBS)
  // serves its console on a socket in the door's directory for a sysop to attach;
  // one beside a terminal moves there should nobody read that terminal. A name
  // that is refused leaves the session without a console; the caller is served
  // all the same.
  if (kit::CurrentLine().Kind() != kit::LineKind::kNone && !consoleOnSocket) {
    const std::string socket = KitConsoleSocketName(c.nodeNumber);
    if (kit::CurrentConsole().HasConsole())
      kit::CurrentConsole().ListenForConsoleIfUnread(socket.c_str());
    else
      kit::CurrentConsole().ListenForConsole(socket.c_str());
  }

  // The log opens here: its component writes the header and the entering line.
  if (c.logComponent != nullptr && !c.loggingDisabled) c.logComponent();
  kit::CurrentProcess().SetEndHook(KitEndedWithoutExit);

  c.initialised = true;
  KitStartTimers();
}
