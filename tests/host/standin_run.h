// The environment that puts the hardware stand-ins in place for a run of the
// built program: the libusb-1.0 stand-in (a SilverLink) or the modem-line
// stand-in (a black cable on a tty), each with the virtual TI-86 behind it.
#pragma once

#include <string>

#include "host/binary_run.h"

namespace testing_support {

inline const std::string kStandInDir = KAVIK_STANDIN_DIR;

// The stand-in is loaded into a program that may be built with the address
// sanitizer, whose runtime then does not come first.
inline EnvSettings StandInBase() { return {{"ASAN_OPTIONS", "verify_asan_link_order=0"}}; }

inline EnvSettings UsbStandIn(EnvSettings extra = {}) {
  EnvSettings env = StandInBase();
  env["LD_LIBRARY_PATH"] = kStandInDir;
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

inline EnvSettings ModemStandIn(const std::string& tty, EnvSettings extra = {}) {
  EnvSettings env = StandInBase();
  env["LD_PRELOAD"] = kStandInDir + "/libkavik_modem_standin.so";
  env["KAVIK_STANDIN_MODEM_TTY"] = tty;
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

}  // namespace testing_support
