// The line facet of the platform: the caller's line in its kinds, its output, and
// the door's one wait for a key (from the line or the sysop's console).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/platform/status.h"

namespace kit {

// Results of WaitForKey besides a key byte 0..255.
constexpr int kNoKey = -1;
constexpr int kCarrierLost = -2;

enum class LineKind {
  kNone,       // local session: the console is screen and keyboard
  kStdio,      // remote over standard input and output (pipes or a pty from the BBS)
  kSocket,     // remote over a socket that speaks telnet (one the BBS handed over)
  kRawSocket,  // remote over a socket that carries the caller's bytes as they are: the
               // BBS's telnet is done on its side (a connect-back line)
  kSerial,     // remote over a serial port: a modem or a null-modem cable
};

// A serial line as AttachSerialLine opens it.
struct SerialLineSetup {
  std::string device;  // the port's path, opened when fd is -1
  int fd = -1;         // an open terminal the BBS handed over instead
  uint32_t rate = 0;   // bits per second to set; 0 keeps the rate the port has
};

enum class KeyOrigin { kLine, kConsole };

class Line {
 public:
  virtual ~Line() = default;

  // AttachLine is called once by KitInit before any other line operation; fd is
  // the socket for kSocket. For kStdio, -1 means standard input and output;
  // another descriptor serves both directions (tests and benchmarks use a socket
  // pair). kSerial takes AttachSerialLine. Before AttachLine the console works
  // already: a session starts local. kRawSocket takes fd as kSocket does, without
  // telnet: nothing is offered, no byte doubled or taken out; CR LF, CR NUL and a
  // lone LF still come as one CR.
  virtual void AttachLine(LineKind kind, int fd) = 0;
  // Connects a TCP stream to host (a name, or a numeric IPv4 or IPv6 address) and
  // port, trying each address the name has until timeoutMs has passed in all. The
  // connected socket's descriptor (close-on-exec) in *fd, for AttachLine; a
  // failure says why when none answered, the time ran out or a hang-up signal came.
  // The console is left as it is (see Console::ListenForConsole).
  virtual Status ConnectTo(const char* host, const char* port, int timeoutMs, int* fd) = 0;
  // In place of AttachLine for a serial line: raw 8-bit modes, hardware flow
  // control, DCD as the carrier (a port without modem lines has none to watch,
  // and its hang-up shows as the end of the line), DTR dropped by HangUp. A rate
  // no port runs at leaves the port's own. The console stays only on a terminal
  // that is not the line itself. Fails, with no line attached, when the device
  // does not open or is not a terminal.
  virtual Status AttachSerialLine(const SerialLineSetup& setup) = 0;
  virtual LineKind Kind() const = 0;
  // An open socket: the descriptor a BBS hands over in DOOR32.SYS.
  virtual bool IsSocket(int fd) = 0;
  // An open terminal: a serial port a BBS hands over in DOOR32.SYS.
  virtual bool IsTerminal(int fd) = 0;

  // The one wait of the door: up to timeoutMs (-1: forever) for a key from the
  // line or the console. Flushes pending output first. Returns the key byte,
  // kNoKey on time-out, or kCarrierLost once the line is gone (also after SIGHUP).
  // A key from the line never reports KeyOrigin::kConsole.
  virtual int WaitForKey(int timeoutMs, KeyOrigin* origin) = 0;
  // Buffered output; flushed by WaitForKey, Flush, or when the buffer fills. A
  // flush waits for the line while it takes bytes, until the limit LimitOutputWait
  // set; what the line has not taken by then stays pending and goes on going out
  // during the waits for a key. A line that takes nothing for a couple of seconds
  // refuses to read: the flush gives up at once, and pending output past a bound
  // is dropped, so a caller who stops reading never holds the door.
  virtual void SendToLine(std::string_view bytes) = 0;
  // Pending output to the line and the console.
  virtual void Flush() = 0;
  // The latest moment (NowMs) a flush may wait for the line: when the kit's next
  // timer falls due. -1: no limit but the line's refusal.
  virtual void LimitOutputWait(int64_t deadlineMs) = 0;
  // True while output has waited that long with the line taking none of it.
  virtual bool OutputRefused() = 0;
  // On a line that speaks telnet, asks the client for its terminal type (TTYPE)
  // and waits for the answers: up to answerMs for the client's first name (its
  // agreeing alone is no answer), up to totalMs in all once a name came. Keys
  // typed meanwhile wait for WaitForKey. True
  // when a name or an MTTS report said that the terminal takes UTF-8; false at
  // once on a line without telnet.
  virtual bool AskTerminalUtf8(int answerMs, int totalMs) = 0;
  virtual bool CarrierLost() = 0;  // the line is known to be gone
  virtual void HangUp() = 0;       // drop the remote line
  // The line's terminal modes back as found (a pty or a serial port); safe to call twice.
  virtual void RestoreLine() = 0;
};

}  // namespace kit
