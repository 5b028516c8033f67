// kavik-ti32 on Linux: the same host machine with the 32-bit build's console
// rule (cursor moves clamped to the window).
#include <string>
#include <vector>

#include "front/program_entry.h"
#include "machine/host/host_pc.h"

int main(int argc, char** argv) {
  machine::HostSetup setup;
  setup.program_name = argc > 0 ? argv[0] : "kavik-ti32";
  setup.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  setup.clamp_cursor = true;
  auto pc = machine::MakeHostPc(setup);
  InstallMachine(pc.get());
  ProgramEntry();
}
