// The console facet of the platform: the sysop's view of the session, on the
// door's own terminal or on a headless door's attach socket, and the shell.
// Its keys come through Line::WaitForKey as KeyOrigin::kConsole keys.
#pragma once

#include <string_view>

namespace kit {

// What the sysop's console is.
enum class ConsoleKind {
  kNone,         // nothing shows the session to a sysop
  kOwnTerminal,  // the door's own terminal: a local session, or a terminal beside a socket line
  kSocket,       // the attach socket of a headless door: a sysop's terminal attaches and
                 // detaches at will (a shell cannot run there: it has no terminal of ours)
};

class Console {
 public:
  virtual ~Console() = default;

  // True while console bytes go anywhere: the door's own terminal, or the attach
  // socket, attached or not (its screen is kept for the next sysop to attach).
  virtual bool HasConsole() const = 0;
  virtual ConsoleKind ConsoleType() const = 0;
  // Console bytes are code page 437 and are translated for the terminal there.
  // Buffered like the line's; Line::Flush sends both.
  virtual void SendToConsole(std::string_view bytes) = 0;
  // A remote session without a console of its own serves one on a Unix-domain
  // socket of that name in the current directory, mode 0600, for the door's own
  // user only. Only a socket nobody answers on is taken over (a stale one a killed
  // door left); any other file under the name, or a live socket, is left alone and
  // the result is false, with no console. The socket goes at Exit. Before the first
  // line or console operation (ConnectTo is none) it also takes the place of the
  // door's own terminal, whose modes are then never touched; once that terminal
  // serves as the console, the result is false and the terminal stays.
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
  // The console's size in character cells (25 by 80 when it cannot be told): the
  // status line goes on its last row.
  virtual void ConsoleSize(int* rows, int* columns) = 0;
  // True when the console is a terminal of the door's own (its standard input and
  // output), the only place a shell may run; false for no console or a remote one.
  virtual bool ConsoleIsOwnTerminal() const = 0;
  // Runs program (a shell) on the door's own terminal and waits for it: the
  // console's modes go back as found for it and raw again after, and it is given
  // the terminal plain (no scroll region, default colours, cleared) while the
  // screen RedrawConsole draws stays as the door left it. The caller's line is
  // neither read nor inherited meanwhile. The program's exit status (127 when it
  // would not start, as a shell reports it), or -1 without a terminal of our own.
  virtual int RunShell(const char* program) = 0;
  // Draws the door's own terminal afresh with the console's screen as the door's
  // bytes left it, over whatever another program (the shell) left there. Nothing
  // for a console that is no terminal of the door's own.
  virtual void RedrawConsole() = 0;
  // Whether a local session's caller sits at the console's keyboard (the default):
  // then the keyboard's end is his hang-up. Without one (a maintenance run) its
  // end is nothing, and a bounded wait passes its time.
  virtual void SetCallerAtKeyboard(bool atKeyboard) = 0;
  // Pending output sent, then the console's terminal modes back as found; from
  // here on a console given up is served nowhere. Safe to call twice.
  virtual void RestoreConsole() = 0;
};

}  // namespace kit
