#include "doorkit/kit.h"

// There is no log file yet: nothing is written.
bool KitLogWrite(const char* /*text*/) { return true; }
