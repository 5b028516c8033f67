// The emulated PC as the host program uses it: the real clock, the current
// directory, console text on standard output as UTF-8, and a key always
// waiting when there is no terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"

namespace machine {

struct HostSetup {
  std::string program_name;
  std::vector<std::string> args;
  bool clamp_cursor = false;
};

// Builds the host machine; Terminate flushes what the console wrote and ends
// the process with the code.
std::unique_ptr<EmulatedPc> MakeHostPc(const HostSetup& setup);

}  // namespace machine
