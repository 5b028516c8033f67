// A test machine for the console display: an emulated PC with a virtual clock
// and scripted keys, an empty calculator object and send list, and helpers to
// read the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/progress_screen.h"
#include "machine/emulated_pc.h"

namespace display_test {

inline machine::PcOptions OptionsAt(std::int64_t time_of_day_ns) {
  machine::PcOptions options;
  options.start_time_of_day_ns = time_of_day_ns;
  return options;
}

inline DirEntry Entry(std::string_view name, std::uint16_t size, std::uint8_t type_id) {
  DirEntry entry;
  entry.Name = name;
  entry.NameLength = static_cast<std::uint8_t>(entry.Name.size());
  entry.Size = size;
  entry.TypeId = type_id;
  return entry;
}

class DisplayTest : public ::testing::Test {
 protected:
  explicit DisplayTest(machine::PcOptions options = {}) : pc_(options) {
    auto keys = std::make_unique<machine::ScriptedKeyboard>();
    keys_ = keys.get();
    pc_.set_keyboard(std::move(keys));
    InstallMachine(&pc_);
    CreateCalculator('V', 0);
    TheCalculator->CalcDirLast = -1;
    TheCalculator->FileDirLast = -1;
    SendList = std::make_unique<SendListBlock>();
    DisplayStart();
  }
  ~DisplayTest() override {
    SendList.reset();
    TheCalculator.reset();
    InstallMachine(nullptr);
  }

  const machine::Cell& Cell(int x, int y) { return pc_.screen().CellAt(x, y); }
  std::string Row(int y) { return pc_.screen().RowText(y); }
  const std::string& Transcript() { return pc_.screen().transcript(); }
  // Characters x1..x2 of screen row y.
  std::string Cells(int x1, int x2, int y) {
    return Row(y).substr(static_cast<std::size_t>(x1), static_cast<std::size_t>(x2 - x1 + 1));
  }

  machine::EmulatedPc pc_;
  machine::ScriptedKeyboard* keys_ = nullptr;
};

}  // namespace display_test
