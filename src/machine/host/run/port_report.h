// kavik-ti --ports: what stands behind each port of the emulated PC, where that
// setting came from, and whether the device can be opened now, without
// touching a calculator. Answered on the host before the DOS program starts.
#pragma once

#include <string>
#include <vector>

#include "machine/host/run/host_mapping.h"

namespace machine {

// Whether the command line asks for the report.
bool IsPortsRequest(const std::vector<std::string>& args);

// One line per port, LPT1 to COM4, and one per SilverLink plugged in that no
// port uses.
std::vector<std::string> PortReportLines(const HostMapping& mapping);

// Reads kavik-ti.ini and the environment, writes the report to standard
// output and returns the exit code (255 when the mapping itself is wrong).
int ReportPorts(const std::string& program_name);

}  // namespace machine
