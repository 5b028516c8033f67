// The virtual TI-86 on the port the host mapping gives it, in a run of
// kavik-ti or kavik-ti32. It comes alive when the program first uses that
// port: a command that never opens the link takes no lock, makes no memory
// file and reads no fault plan.
#pragma once

#include <memory>
#include <string>

#include "app/setup/calc_memory_file.h"
#include "machine/host/run/host_pc.h"
#include "vcalc/virtual_ti86.h"

namespace app {

class VirtualCalculator {
 public:
  // Plugs it in, when the mapping names a port for it. name: the program's,
  // for the line that says its memory could not be kept.
  VirtualCalculator(machine::HostRun& run, std::string name);
  VirtualCalculator(const VirtualCalculator&) = delete;
  VirtualCalculator& operator=(const VirtualCalculator&) = delete;

 private:
  // Its settings and memory, at the first use of its port; what cannot be
  // used ends the run with a line (code 255).
  vcalc::VirtualTi86& Start();
  int SaveAtExit(int code);

  machine::HostRun& run_;
  std::string name_;
  std::unique_ptr<vcalc::VirtualTi86> calc_;
  std::unique_ptr<CalcMemoryFile> file_;
};

}  // namespace app
