// The main menu, served until the caller leaves.
#pragma once

// Never returns; each path out ends in KitExit.
[[noreturn]] void RunMainMenu();
