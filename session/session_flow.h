// The session from the running kit to the door's exit.
#pragma once

// Never returns; every path ends in KitExit.
[[noreturn]] void RunSession();

// The exit hook (beforeExitHook once the caller's answers are loaded): saves them,
// logs and shows the votes of this call, and gives back the caller's own level.
void OnDoorExit();
