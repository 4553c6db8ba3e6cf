#include "doorkit/kit.h"

// The log file comes with its own issue; until then nothing is written.
bool KitLogWrite(const char* /*text*/) { return true; }
