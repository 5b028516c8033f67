// Ctrl-Break: the program takes the break vector, so that a break (the user's
// Ctrl-C, or the host asking the run to stop) ends every link operation as a
// time-out does. The run then finishes what it holds the way it does after a
// link failure, and never waits on the link again.
#pragma once

#include <cstdint>

// The BIOS calls this vector when the break key is pressed.
inline constexpr std::uint8_t kBreakVector = 0x1B;

// True once a break has come in this run.
extern volatile bool BreakRequested;

// Module start: the flag cleared, the break vector taken.
void BreakKeyStart();
// The break vector given back as it was found (part of the exit).
void RestoreBreakVector();
