// The door's one seam to the operating system: clock, the caller's line and the
// local console, data files with their locks, directories, the environment, the
// working directory and the process exit. Nothing else in the door calls time(),
// poll(), open(), opendir(), getenv(), chdir() or exit(); tests swap in a fake.
// The POSIX side is platform_posix.cpp and the attach socket it owns
// (console_socket.cpp, which also holds `ballotra attach`, a program of its own
// that runs no session and so makes its own calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// What the sysop's console is. Its keys are KeyOrigin::kConsole keys either way.
enum class ConsoleKind {
  kNone,         // nothing shows the session to a sysop
  kOwnTerminal,  // the door's own terminal: a local session, or a terminal beside a socket line
  kSocket,       // the attach socket of a headless door: a sysop's terminal attaches and
                 // detaches at will (a shell cannot run there: it has no terminal of ours)
};

// How a data file is opened; mirrors the stream modes "rb", "r+b", "a+b", "wb".
enum class OpenMode { kRead, kReadWrite, kAppend, kCreate };

// Opening is the lock: a second open of a held file fails with kBusy until the
// holder closes, whether it comes from another process or from this one.
enum class OpenResult { kOk, kBusy, kMissing, kError };

// An open, exclusively held data file. Destroying it closes the file and drops the
// lock. Reads and writes are positioned; short counts mean end of file or failure.
class File {
 public:
  virtual ~File() = default;
  virtual long ReadAt(uint64_t offset, void* buffer, size_t length) = 0;         // bytes read, -1 on error
  virtual long WriteAt(uint64_t offset, const void* buffer, size_t length) = 0;  // bytes written, -1 on error
  virtual int64_t Size() = 0;                                                    // -1 on error
  virtual bool Truncate(uint64_t length) = 0;
  virtual bool Sync() = 0;  // fsync: the content is on disk when it returns true

  // True only when exactly length bytes were read or written at offset; a short
  // count (end of file, a full disk) and an error are false alike. Length 0 is
  // true at once, without touching the file.
  bool ReadExactly(uint64_t offset, void* buffer, size_t length) {
    return length == 0 || ReadAt(offset, buffer, length) == long(length);
  }
  bool WriteExactly(uint64_t offset, const void* buffer, size_t length) {
    return length == 0 || WriteAt(offset, buffer, length) == long(length);
  }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Clock.
  virtual int64_t NowSeconds() = 0;  // POSIX time, for records and the log
  virtual int64_t NowMs() = 0;       // monotonic milliseconds, for timers
  virtual std::tm LocalTime(int64_t seconds) = 0;

  // The caller's line and the local console. AttachLine is called once by KitInit
  // before any other line operation; fd is the socket for kSocket. For kStdio, -1
  // means standard input and output; another descriptor serves both directions
  // (tests and benchmarks use a socket pair). kSerial takes AttachSerialLine.
  // Before AttachLine the console works already: a session starts local. kRawSocket
  // takes fd as kSocket does, without telnet: nothing is offered, no byte doubled or
  // taken out; CR LF, CR NUL and a lone LF still come as one CR.
  virtual void AttachLine(LineKind kind, int fd) = 0;
  // Connects a TCP stream to host (a name, or a numeric IPv4 or IPv6 address) and
  // port, trying each address the name has until timeoutMs has passed in all. The
  // connected socket's descriptor (close-on-exec), for AttachLine; -1 with *error
  // saying why when none answered, the time ran out or a hang-up signal came.
  virtual int ConnectTo(const char* host, const char* port, int timeoutMs, std::string* error) = 0;
  // In place of AttachLine for a serial line: raw 8-bit modes, hardware flow
  // control, DCD as the carrier (a port without modem lines has none to watch,
  // and its hang-up shows as the end of the line), DTR dropped by HangUp. A rate
  // no port runs at leaves the port's own. The console stays only on a terminal
  // that is not the line itself. False, with no line attached, when the device
  // does not open or is not a terminal; *error then says why.
  virtual bool AttachSerialLine(const SerialLineSetup& setup, std::string* error) = 0;
  virtual LineKind Line() const = 0;
  // True while console bytes go anywhere: the door's own terminal, or the attach
  // socket, attached or not (its screen is kept for the next sysop to attach).
  virtual bool HasConsole() const = 0;
  virtual ConsoleKind ConsoleType() const = 0;
  // A remote session without a console of its own serves one on a Unix-domain
  // socket of that name in the current directory, mode 0600, for the door's own
  // user only. Only a socket nobody answers on is taken over (a stale one a killed
  // door left); any other file under the name, or a live socket, is left alone and
  // the result is false, with no console. The socket goes at Exit.
  virtual bool ListenForConsole(const char* name) = 0;
  // A remote session whose console is a terminal of its own never waits for it:
  // what the terminal does not take at once waits, up to a bound past which it is
  // dropped and the terminal is drawn the whole screen afresh once it takes bytes
  // again. A terminal that takes nothing for a couple of seconds while bytes wait
  // (nobody reads it: a pty a BBS made only because a process needs one), or
  // whose write fails, is given up; with a name given here its console is then
  // served on a socket of that name as ListenForConsole serves one, seeded with
  // the screen as it was (not once RestoreConsole has ended the session). A local
  // session writes to its terminal and waits.
  virtual void ListenForConsoleIfUnread(const char* name) = 0;
  // True once after a sysop's terminal attached, or the door's own terminal was
  // drawn afresh; it has been shown the console's screen as it is, and the kit
  // redraws what it keeps there (the status line).
  virtual bool TakeConsoleAttached() = 0;
  // The one wait of the door: up to timeoutMs (-1: forever) for a key from the
  // line or the console. Flushes pending output first. Returns the key byte,
  // kNoKey on time-out, or kCarrierLost once the line is gone (also after SIGHUP).
  // A key from the line never reports KeyOrigin::kConsole.
  virtual int WaitForKey(int timeoutMs, KeyOrigin* origin) = 0;
  // Buffered output; flushed by WaitForKey, Flush, or when the buffer fills.
  // Console bytes are code page 437 and are translated for the terminal there.
  virtual void SendToLine(std::string_view bytes) = 0;
  // On a line that speaks telnet, asks the client for its terminal type (TTYPE)
  // and waits for the answers: up to answerMs for the client's first, up to
  // totalMs in all once it agreed. Keys typed meanwhile wait for WaitForKey. True
  // when a name or an MTTS report said that the terminal takes UTF-8; false at
  // once on a line without telnet.
  virtual bool AskTerminalUtf8(int answerMs, int totalMs) = 0;
  virtual void SendToConsole(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  virtual bool CarrierLost() = 0;     // the line is known to be gone
  virtual void HangUp() = 0;          // drop the remote line
  virtual void RestoreConsole() = 0;  // terminal modes back as found; safe to call twice
  // The console's size in character cells (25 by 80 when it cannot be told): the
  // status line goes on its last row.
  virtual void ConsoleSize(int* rows, int* columns) = 0;
  // True when the console is a terminal of the door's own (its standard input and
  // output), the only place a shell may run; false for no console or a remote one.
  virtual bool ConsoleIsOwnTerminal() const = 0;
  // Runs program (a shell) on the door's own terminal and waits for it: the
  // console's modes go back as found for it and raw again after. The caller's line
  // is neither read nor inherited meanwhile. The program's exit status (127 when it
  // would not start, as a shell reports it), or -1 without a terminal of our own.
  virtual int RunShell(const char* program) = 0;

  // Files. Names are relative to the current directory unless absolute.
  virtual OpenResult OpenLocked(const char* name, OpenMode mode, std::unique_ptr<File>* out) = 0;
  virtual bool IsRegularFile(const char* name) = 0;
  virtual bool IsDirectory(const char* name) = 0;
  // An open socket: the descriptor a BBS hands over in DOOR32.SYS.
  virtual bool IsSocket(int fd) = 0;
  // An open terminal: a serial port a BBS hands over in DOOR32.SYS.
  virtual bool IsTerminal(int fd) = 0;
  // The whole of a small regular file (a drop file, the configuration, a display
  // file), read without a lock so that every node can show the same file at once.
  // At most limit bytes: a longer file is cut there. Opened without blocking and
  // refused unless it is a regular file, so a FIFO or a device planted under the
  // name can neither hang the door nor feed it endlessly. False when it does not
  // open, is no regular file, or a read fails; *bytes is replaced either way.
  virtual bool ReadSmallFile(const char* name, size_t limit, std::string* bytes) = 0;
  // A regular file in directory ("" is the current directory) whose name equals
  // name, ignoring the case of a to z: its name alone, as it is spelt there; empty
  // when none (also for a name with a '/'). The exact spelling wins; among other spellings the
  // smallest name in byte order does, never the directory's order, which changes as
  // files come and go. DOS names had no case; the sysop's files on Linux may have any.
  virtual std::string FindFileIgnoringCase(const char* directory, const char* name) = 0;
  virtual bool Rename(const char* from, const char* to) = 0;
  virtual bool Remove(const char* name) = 0;
  virtual bool SyncDirectory(const char* directory) = 0;
  // The log: opens name for appending (created when missing, never truncated),
  // writes bytes with one write() and closes again. Nodes that share the file
  // append whole lines that never interleave inside each other, so bytes holds
  // whole lines. False when it does not open, is no regular file (a FIFO planted
  // under the name cannot block the door) or the write falls short; the rest of a
  // short write is not sent, since it could land inside another node's line.
  virtual bool AppendToLog(const char* name, std::string_view bytes) = 0;
  // Puts bytes in place of the regular file name in one step, for a file that a
  // program outside reads (a drop file the BBS takes back): a new file beside it
  // with its permission bits is written, synced and renamed over it, then the
  // directory is synced, so the name holds the old content or the new, never a part.
  // False, with name untouched and nothing left beside it, when name is gone, is no
  // regular file, is read-only (no write permission bit at all, or not writable by
  // this process) or a step fails.
  virtual bool ReplaceFile(const char* name, std::string_view bytes) = 0;
  // ReplaceFile for a file the door makes for others to read (a report): a
  // missing name is created the same way, through a new file beside it renamed
  // into place, with the permission bits 0666 less the umask.
  virtual bool PublishFile(const char* name, std::string_view bytes) = 0;

  // The process's surroundings.
  virtual std::optional<std::string> EnvironmentVariable(const char* name) = 0;  // none when unset
  // Relative names are taken from the new directory on. False (and no change) when
  // it is not a directory that can be entered.
  virtual bool ChangeDirectory(const char* directory) = 0;
  virtual std::string CurrentDirectory() = 0;  // absolute; empty when it cannot be told

  // Ends the process with the code; pending output is flushed first.
  [[noreturn]] virtual void Exit(int code) = 0;
  // hook runs once if the process ends other than through Exit: main returns or
  // exit() is called. Never on Exit, a signal or abort. A later call replaces the
  // hook; nullptr removes it. Whatever the hook calls must still work then: the
  // kit's and the door's globals are alive, statics made after this call are not.
  virtual void SetEndHook(void (*hook)()) = 0;
};

// The platform in force; the POSIX one unless a test installed another.
Platform& CurrentPlatform();
void InstallPlatform(Platform* platform);  // nullptr puts the POSIX one back

}  // namespace kit
