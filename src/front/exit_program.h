// The way out of every run: the exit cleanup, the start-up text attribute
// restored, and the exit code.
#pragma once

#include <cstdint>

#include "port/exit_cleanup.h"

// The console text attribute in force when the program started.
extern std::uint8_t SavedTextAttr;

[[noreturn]] void ExitProgram(std::uint8_t code);
