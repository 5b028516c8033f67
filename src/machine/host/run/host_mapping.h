// What stands behind the host program's ports, and how its virtual TI-86 runs:
// the [Host] section of kavik-ti.ini, overridden by KAVIK_ environment
// variables, with defaults taken from the devices the host has.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

enum class PortUse {
  kAbsent,      // no such port: BIOS word 0, no UART
  kNone,        // the port exists with nothing plugged in
  kVirtual,     // the virtual TI-86
  kLoopback,    // a loop-back plug (parallel only)
  kDevice,      // a host device: /dev/parportN, /dev/ttyS0, /dev/ttyUSB0 ...
  kSilverLink,  // the SilverLink USB cable (serial only)
  kBlackLink,   // the black serial cable on a tty's modem lines (parallel only)
};

struct PortMapping {
  PortUse use = PortUse::kAbsent;
  // kDevice and kBlackLink: the device path; kSilverLink: "BUS:ADDRESS", or
  // empty for the first SilverLink found.
  std::string device;
  // Where the setting came from, for messages: "KAVIK_LPT1", "[Host] LPT1" or
  // "default".
  std::string source = "default";
};

enum class VirtualPace { kReal, kInstant };

struct HostMapping {
  std::array<PortMapping, 3> lpt;
  std::array<PortMapping, 4> com;
  std::string virtual_memory = "kavik-vcalc.86g";
  VirtualPace virtual_pace = VirtualPace::kReal;
  std::string virtual_fault;   // empty: a calculator without faults
  std::string virtual_action;  // empty: nobody at the virtual TI-86's keys

  // The port that holds the virtual TI-86 ("LPT1", "COM2"), empty when none.
  std::string VirtualPort() const;
  bool AnyDevice() const;
};

// How the reader sees the host; tests replace every part.
struct HostEnvironment {
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  // Whether the default device of a port exists on this host.
  std::function<bool(const std::string& device)> device_exists;
  // Whether a SilverLink is plugged in (asked only when a COM port is left
  // without a setting and without a UART).
  std::function<bool()> silverlink_plugged;
};

// The real environment: getenv, device nodes that exist (for /dev/ttyS*, only
// those the kernel reports a UART behind), and the SilverLinks on USB.
HostEnvironment RealHostEnvironment();

// The value of key in section of an ini text, with the rules of the program's
// own reader: lines end at CR, LF or CR LF, Ctrl-Z ends the text, section and
// key compare without case, only the first section of a name counts, the value
// is trimmed, loses enclosing double quotes and its comment after the last ";".
std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

struct MappingResult {
  HostMapping mapping;
  std::string error;  // empty when the mapping is usable
};

// ini_text is the content of kavik-ti.ini (empty when there is none).
MappingResult ReadHostMapping(std::string_view ini_text, const HostEnvironment& env);
// The mapping of a run here: kavik-ti.ini of the current directory and the
// real environment.
MappingResult ReadHostMappingHere();

// The default device of a port: /dev/parport0..2 for LPT1..3, /dev/ttyS0..3
// for COM1..4.
std::string DefaultDevice(bool parallel, int number);

}  // namespace machine
