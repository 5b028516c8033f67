// kavik-vcalc: the virtual TI-86 with a grey GraphLink cable, served on a new
// pseudo-terminal or an existing tty in real time, so any link software can
// talk to a TI-86 without owning one.
#pragma once

namespace app {

// Its options, its memory file, its line and the server on it; the exit code.
int RunVcalc(int argc, char** argv);

}  // namespace app
