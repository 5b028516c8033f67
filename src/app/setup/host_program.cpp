/*
 * Turns the command line into a running host machine, exiting early for a ports request, and
 * attaches the virtual calculator before installing the machine.
 */
#include "app/setup/host_program.h"

#include <cstdlib>
#include <string>

#include "machine/host/run/host_usage.h"
#include "machine/host/run/port_report.h"
#include "platform/machine.h"

namespace app {

HostProgram::HostProgram(int argc, char** argv, const HostProgramSetup& setup) {
  machine::HostSetup host;
  host.program_name = argc > 0 ? argv[0] : setup.name;
  // With argc 0 there is no program name to skip, so the offset is 0.
  host.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  host.clamp_cursor = setup.clamp_cursor;
  machine::AnswerHostOptions(host.args, setup.name);
  if (machine::IsPortsRequest(host.args)) std::exit(machine::ReportPorts(host.program_name));
  machine::HostRun& run = machine::HostRun::Start(host);
  calc_ = std::make_unique<VirtualCalculator>(run, machine::ProgramBaseName(host.program_name));
  InstallMachine(&run.pc());
}

}  // namespace app
