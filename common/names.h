// Name forms shared by the session and the dialogues.
#pragma once

// Removes, in place, every space (0x20) at the start and at the end of text; tabs
// and other characters stay. A text of spaces only becomes empty.
void TrimSpaces(char* text);
