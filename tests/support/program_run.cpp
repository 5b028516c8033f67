#include "support/program_run.h"

#include "calc/ti86_link.h"
#include "front/program_entry.h"
#include "platform/machine.h"
#include "support/build_variant.h"
#include "tui/full_screen.h"

namespace testing_support {

ProgramRig::ProgramRig(machine::PcOptions options) {
  options.base_dir = dir_.path();
  // kavik-ti32's console clamps cursor moves, as its main sets the machine up.
  if (kBuild32) options.clamp_cursor = true;
  pc_ = std::make_unique<machine::EmulatedPc>(options);
  auto keys = std::make_unique<machine::ScriptedKeyboard>();
  keys_ = keys.get();
  pc_->set_keyboard(std::move(keys));
}

ProgramRig::~ProgramRig() {
  // The program never destroys its calculator object; the next run's start
  // (or this) drops it quietly.
  DiscardCalculator();
  InstallMachine(nullptr);
}

int ProgramRig::Run(const std::string& command_tail) {
  pc_->set_command_tail(command_tail);
  InstallMachine(pc_.get());
  // As the programs' main does.
  FullScreenMode = RunFullScreen;
  try {
    ProgramEntry();
  } catch (const machine::ProgramExit& exit) {
    return exit.code;
  }
  return -1;  // unreachable: the entry always ends through Terminate
}

int ProgramRig::Run(const std::vector<std::string>& args) {
  return Run(machine::MakeCommandTail(args));
}

}  // namespace testing_support
