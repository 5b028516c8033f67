// The environment that puts the hardware stand-ins in place for a run of the
// built program: the libusb-1.0 stand-in (a SilverLink), the modem-line
// stand-in (a black cable on a tty) or the ppdev stand-in (a parallel port
// that is a regular file), each with the virtual TI-86 behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/binary_run.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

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

// A parallel port mapped to a regular file leads to the calculator.
inline EnvSettings PpdevStandIn(EnvSettings extra = {}) {
  EnvSettings env = StandInBase();
  env["LD_PRELOAD"] = kStandInDir + "/libkavik_ppdev_standin.so";
  env["KAVIK_STANDIN_PPDEV"] = "calculator";
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

// A saved file received from the stand-ins' calculator holds these of its
// demo variables, in this order.
inline void ExpectDemoVariables(const std::string& path, const std::vector<std::string>& names) {
  const vcalc::Memory demo = vcalc::DemoMemory();
  vcalc::Memory file;
  ASSERT_TRUE(vcalc::LoadMemory(path, &file)) << path;
  ASSERT_EQ(file.variables().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(demo.Find(names[i]), nullptr) << names[i];
    EXPECT_EQ(file.variables()[i], *demo.Find(names[i])) << names[i];
  }
}

}  // namespace testing_support
