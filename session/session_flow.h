// The session from the running kit to the door's exit.
#pragma once

// Never returns; every path ends in KitExit.
[[noreturn]] void RunSession();
