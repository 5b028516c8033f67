#include "machine/host/run/port_report.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/host/lines/blacklink_lines.h"
#include "machine/host/lines/host_tty.h"
#include "machine/host/lines/silverlink_line.h"
#include "machine/host/run/device_error.h"
#include "machine/host/run/host_usage.h"
#include "platform/exit_code.h"
#include "platform/visible_text.h"

namespace machine {
namespace {

constexpr int kMappingWrong = ExitStatus(ExitCode::kPortUnusable);

// Empty when the device opens; else the message a run would end with.
std::string CheckDevice(bool parallel, const std::string& port, const std::string& device) {
  if (!parallel) {
    HostTty tty;
    if (const int error = tty.Open(device); error != 0) {
      return DeviceErrorMessage(DeviceKind::kSerial, port, device, "open", error);
    }
    if (const int error = tty.Hold(); error != 0) {
      return DeviceErrorMessage(DeviceKind::kSerial, port, device, "lock", error);
    }
    return {};
  }
  const UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return DeviceErrorMessage(DeviceKind::kParallel, port, device, "open", errno);
  if (::ioctl(fd.get(), PPCLAIM) != 0) {
    return DeviceErrorMessage(DeviceKind::kParallel, port, device, "claim", errno);
  }
  ::ioctl(fd.get(), PPRELEASE);
  return {};
}

std::string Usable(const std::string& problem) {
  return problem.empty() ? "can be opened now" : "not usable now: " + problem;
}

std::string Describe(const HostMapping& mapping, bool parallel, int number,
                     std::vector<UsbAddress>* used) {
  const std::string name = (parallel ? "LPT" : "COM") + std::to_string(number);
  const PortMapping& port = parallel ? mapping.lpt[static_cast<std::size_t>(number - 1)]
                                     : mapping.com[static_cast<std::size_t>(number - 1)];
  std::string what;
  std::string state;
  std::string source = port.source;
  const auto keep = [](std::string* into) { return [into](const std::string& m) { *into = m; }; };
  switch (port.use) {
    case PortUse::kAbsent:
      what = parallel ? "no such port" : "no UART";
      break;
    case PortUse::kNone:
      what = "nothing plugged in";
      break;
    case PortUse::kVirtual:
      what = "the virtual TI-86 (memory " + mapping.virtual_memory + ")";
      break;
    case PortUse::kLoopback:
      what = "a loop-back plug";
      break;
    case PortUse::kDevice:
      what = port.device;
      state = Usable(CheckDevice(parallel, name, port.device));
      break;
    case PortUse::kBlackLink: {
      what = "black serial cable on " + port.device;
      std::string problem;
      BlackLinkLines lines(name, port.device, keep(&problem));
      lines.Probe();
      state = Usable(problem);
      break;
    }
    case PortUse::kSilverLink: {
      std::string problem;
      const std::optional<UsbAddress> address = ParseUsbAddress(port.device);
      SilverLinkLine line(name, address, keep(&problem));
      what = "SilverLink USB cable";
      if (address) {
        what += " at USB " + port.device;
        used->push_back(*address);
      } else {
        // The first one found is the one a run would take.
        const SilverLinkSearch search = FindSilverLinks();
        if (!search.found.empty()) {
          what += " at USB " + UsbAddressText(search.found.front());
          used->push_back(search.found.front());
        }
      }
      if (source == "default") source = "default: plugged in";
      line.Probe();
      state = Usable(problem);
      break;
    }
  }
  std::string line = name + ": " + what + " (" + source + ")";
  if (!state.empty()) line += ": " + state;
  return line;
}

}  // namespace

bool IsPortsRequest(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--ports";
}

std::vector<std::string> PortReportLines(const HostMapping& mapping) {
  std::vector<std::string> lines;
  std::vector<UsbAddress> used;
  for (int n = 1; n <= 3; ++n) lines.push_back(Describe(mapping, true, n, &used));
  for (int n = 1; n <= 4; ++n) lines.push_back(Describe(mapping, false, n, &used));
  for (const UsbAddress& address : FindSilverLinks().found) {
    bool taken = false;
    for (const UsbAddress& other : used) taken = taken || other == address;
    if (taken) continue;
    const std::string text = UsbAddressText(address);
    lines.push_back("USB " + text +
                    ": SilverLink USB cable behind no port (map one with COMn=silverlink:" + text +
                    ")");
  }
  return lines;
}

int ReportPorts(const std::string& program_name) {
  const MappingResult mapped = ReadHostMappingHere();
  if (!mapped.error.empty()) {
    // Values of the mapping are the user's text: shown, never obeyed.
    std::fprintf(stderr, "%s: %s\n", ProgramBaseName(program_name).c_str(),
                 VisibleHostText(mapped.error).c_str());
    return kMappingWrong;
  }
  for (const std::string& line : PortReportLines(mapped.mapping)) {
    std::printf("%s\n", VisibleHostText(line).c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace machine
