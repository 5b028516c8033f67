// The virtual TI-86 at the far end of a stand-in cable, in real time, set up
// from the environment the test gives the program:
//   KAVIK_STANDIN_MEMORY  its memory file (a group file; the demo memory when
//                         missing), written back whenever a variable arrived
//   KAVIK_STANDIN_FAULT   a fault plan by name
//   KAVIK_STANDIN_LOG     a file that gets one line per thing the cable did
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/clock.h"
#include "vcalc/virtual_ti86.h"

namespace standin {

std::optional<std::string> Env(const char* name);
std::int64_t EnvNumber(const char* name, std::int64_t fallback);

class StandInCalculator {
 public:
  StandInCalculator();
  vcalc::VirtualTi86& calc() { return calc_; }
  vcalc::LinkEngine& engine() { return calc_.engine(); }
  std::int64_t NowNs() const { return clock_.NowNs(); }
  machine::Clock& clock() { return clock_; }
  // Writes the memory file when the calculator's memory has changed.
  void Keep();

 private:
  machine::RealClock clock_;
  vcalc::VirtualTi86 calc_;
  std::string memory_path_;
};

// Appends a line to the log file, when there is one.
void Log(const std::string& line);

}  // namespace standin
