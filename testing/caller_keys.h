// The sequences a caller's terminal sends for its cursor, editing and function
// keys, as xterm, VT100 and VT220 terminals, the Linux console, rxvt and PuTTY do.
// Standard library only, for the kit's tests and the door's.
#pragma once

namespace testkeys {

inline constexpr const char* kCallerKeySequences[] = {
    // Cursor keys, normal and application mode, with a modifier, old xterm's form.
    "\033[A", "\033[B", "\033[C", "\033[D", "\033OA", "\033OB", "\033OC", "\033OD", "\033[1;5A", "\033[1;2D",
    "\033[1;10C", "\033O5A",
    // Home and End in their four forms, the editing keys, paging.
    "\033[H", "\033[F", "\033OH", "\033OF", "\033[1~", "\033[4~", "\033[2~", "\033[3~", "\033[5~", "\033[6~",
    "\033[3;5~",
    // F1-F4 (SS3, VT220, the Linux console), F5-F12, and with a modifier.
    "\033OP", "\033OQ", "\033OR", "\033OS", "\033[11~", "\033[[A", "\033[[E", "\033[15~", "\033[24~", "\033[1;2P",
    "\033[1;5R", "\033O2P",
    // Shift+Tab, rxvt's Shift+Insert and Shift+Up, a modifier on any key.
    "\033[Z", "\033[2$", "\033[a", "\033[27;5;13~"};

}  // namespace testkeys
