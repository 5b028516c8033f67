// The machine every fuzz target runs on: a virtual-clock PC whose current
// directory is a scratch folder, with port accesses and tick reads costly
// enough that a link time-out takes few polls.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "machine/emulated_pc.h"
#include "platform/machine.h"

namespace fuzzing {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kavik-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  return dir;
}

inline void WriteScratchFile(std::string_view name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(ScratchDir() + "/" + std::string(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A fresh machine, installed; removed again when it goes.
class FuzzMachine {
 public:
  FuzzMachine() {
    machine::PcOptions options;
    options.base_dir = ScratchDir();
    options.port_cost_ns = 200'000;
    options.tick_cost_ns = 200'000;
    pc_ = std::make_unique<machine::EmulatedPc>(options);
    InstallMachine(pc_.get());
  }
  ~FuzzMachine() { InstallMachine(nullptr); }
  machine::EmulatedPc& pc() { return *pc_; }

 private:
  std::unique_ptr<machine::EmulatedPc> pc_;
};

// Runs f; a run that ends the program (Terminate) is a normal outcome here.
template <typename F>
void RunToEnd(F&& f) {
  try {
    f();
  } catch (const machine::ProgramExit&) {
  }
}

}  // namespace fuzzing
