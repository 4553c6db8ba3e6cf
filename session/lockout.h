// The sysop's list of callers barred from the door, BADUSERS.TXT.
#pragma once

// Returns when name is not listed (or the list cannot be read); otherwise tells
// the caller and ends the call with code 10 and a hang-up.
void CheckLockout(const char* name);
