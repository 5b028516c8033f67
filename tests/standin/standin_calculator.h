// The virtual TI-86 at the far end of a stand-in cable, in real time, set up
// from the environment the test gives the program:
//   KAVIK_STANDIN_MEMORY  its memory file (a group file; the demo memory when
//                         missing), written back whenever a variable arrived
//   KAVIK_STANDIN_FAULT   a fault plan by name
//   KAVIK_STANDIN_LOG     a file that gets one line per thing the cable did
//   KAVIK_STANDIN_WIRE_LOG a file that gets every byte the calculator moved,
//                         one a line: its time in ns, PC (from the PC) or TI
//                         (to the PC), its value in hex ("5120433 PC 06")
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
  // Writes the memory file when the calculator's memory has changed, and the
  // wire log so far.
  void Keep();

 private:
  void KeepWireLog();

  machine::RealClock clock_;
  vcalc::VirtualTi86 calc_;
  std::string memory_path_;
  std::size_t wire_log_kept_ = 0;
};

// Appends a line to the log file, when there is one.
void Log(const std::string& line);

}  // namespace standin
