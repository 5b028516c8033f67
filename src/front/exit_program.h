// The way out of every run: the exit cleanup, the start-up text attribute
// restored, and the exit code.
#pragma once

#include <cstdint>

#include "platform/exit_code.h"
#include "port/exit_cleanup.h"

// The console text attribute in force when the program started.
extern std::uint8_t SavedTextAttr;

[[noreturn]] void ExitProgram(ExitCode code);
