// Runs the whole program in-process on an emulated PC with a virtual clock: a
// command line, a temporary current directory and scripted keys in; the exit
// code, the transcript, the screen and the files out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "support/temp_dir.h"

namespace testing_support {

class ProgramRig {
 public:
  explicit ProgramRig(machine::PcOptions options = {});
  ~ProgramRig();

  // The machine of the next run; plug devices into it before Run.
  machine::EmulatedPc& pc() { return *pc_; }
  machine::ScriptedKeyboard& keys() { return *keys_; }
  TempDir& dir() { return dir_; }

  // Runs the program with a DOS command tail; returns the exit code.
  int Run(const std::string& command_tail);
  // The same with host-style arguments (joined as the host machine does).
  int Run(const std::vector<std::string>& args);

  const std::string& transcript() const { return pc_->screen().transcript(); }
  std::string Row(int y) const { return pc_->screen().RowText(y); }

 private:
  TempDir dir_;
  std::unique_ptr<machine::EmulatedPc> pc_;
  machine::ScriptedKeyboard* keys_ = nullptr;
};

}  // namespace testing_support
