// The program's main routine: starts the modules, runs the one command of the
// command line and ends the run with its exit code. Never returns.
#pragma once

[[noreturn]] void ProgramEntry();

// The full-screen mode, run when there are no parameters and the console is a
// terminal. It lives in the module above front, so the program's main installs
// it; without one the entry says that there is none.
using FullScreenProc = void (*)();
extern FullScreenProc FullScreenMode;
