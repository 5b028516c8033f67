// kavik-ti on Linux: build the host machine, install it and run the program.
#include <string>
#include <vector>

#include "front/program_entry.h"
#include "machine/host/host_pc.h"

int main(int argc, char** argv) {
  machine::HostSetup setup;
  setup.program_name = argc > 0 ? argv[0] : "kavik-ti";
  setup.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto pc = machine::MakeHostPc(setup);
  InstallMachine(pc.get());
  ProgramEntry();
}
