// What the main of kavik-ti and kavik-ti32 sets up on Linux before the DOS
// program's entry runs: --help, --version and --ports answered, the host
// machine built from the host mapping and installed, the virtual TI-86 on its
// port. Lives in main's frame, which the process never leaves.
#pragma once

#include <memory>

#include "app/setup/virtual_calculator.h"

namespace app {

struct HostProgramSetup {
  const char* name;   // when argv has none
  bool clamp_cursor;  // the 32-bit build's console rule
};

class HostProgram {
 public:
  HostProgram(int argc, char** argv, const HostProgramSetup& setup);
  HostProgram(const HostProgram&) = delete;
  HostProgram& operator=(const HostProgram&) = delete;

 private:
  std::unique_ptr<VirtualCalculator> calc_;
};

}  // namespace app
