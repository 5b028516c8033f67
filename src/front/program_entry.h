// The program's main routine: starts the modules, runs the one command of the
// command line and ends the run with its exit code. Never returns.
#pragma once

[[noreturn]] void ProgramEntry();
