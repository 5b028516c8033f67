// Shared pieces of the whole-program scenarios that talk to the virtual TI-86:
// a rig with the calculator plugged into a parallel port, the configuration
// file, variables in the calculator's layouts, saved files built independently
// of the program's writer, and the console text after the start-up lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calc/ti86_link.h"
#include "front/program_entry.h"
#include "machine/emulated_pc.h"
#include "machine/parallel_port.h"
#include "machine/text_screen.h"
#include "platform/machine.h"
#include "support/program_run.h"
#include "support/saved_file_image.h"
#include "vcalc/memory.h"
#include "vcalc/virtual_ti86.h"

namespace scenario {

// kavik-ti.ini as the program rewrites it: trimmed lines, CR LF ends.
inline std::string IniWithPort(std::string_view port) {
  std::string ini = "[Kavik-TI]\r\n";
  if (!port.empty()) ini += "Port=" + std::string(port) + "\r\n";
  ini += "Calculator=TI-86\r\n";
  return ini;
}

// The console text after the configuration's mode line (the banner before it
// belongs to the entry's tests).
inline std::string AfterStartup(const std::string& transcript) {
  static constexpr std::string_view kModeLine = "Iniatilizing for TI-86 mode\n";
  const std::size_t at = transcript.find(kModeLine);
  if (at == std::string::npos) return "<no mode line>" + transcript;
  return transcript.substr(at + kModeLine.size());
}

// The opening of the link on a configured parallel port.
inline std::string OpenedOn(std::string_view port) {
  return "Using port " + std::string(port) +
         "\nPlease do not get impatient if this takes a short while.\nOpening Port . Done\n";
}

inline const std::string kDataTimeoutText =
    "\n  Error in linking ( Data Timeout )\n\n    Possible causes :\n\n"
    "     - Your calculator is not plugged in ( firmly )\n"
    "     - Your calculator has AutoPoweredDown\n"
    "     - the link cable is faulty ( or not present )\n";

inline const std::string kRule = "------+-----------------+------------+----------------+\n";
inline const std::string kTableHead =
    kRule + "Entry |       Name      |    Size    |     Type       |\n" + kRule;

// One line of a directory table.
inline std::string EntryLine(int number, std::string_view name, int size, std::string_view type) {
  char line[128];
  std::snprintf(line, sizeof line, "%5d | %15.*s |%10db |%15.*s |\n", number,
                static_cast<int>(name.size()), name.data(), size, static_cast<int>(type.size()),
                type.data());
  return line;
}

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A real in the calculator's layout: flags, exponent word biased by 0xFC00,
// 14 BCD digits; digits given as 7 bytes.
inline std::vector<std::uint8_t> Real(std::uint16_t exponent,
                                      std::initializer_list<std::uint8_t> bcd) {
  std::vector<std::uint8_t> data = {0x00, static_cast<std::uint8_t>(exponent & 0xFF),
                                    static_cast<std::uint8_t>(exponent >> 8)};
  data.insert(data.end(), bcd.begin(), bcd.end());
  data.resize(10, 0);
  return data;
}

// A string, equation or program: a 2-byte length, then its bytes.
inline std::vector<std::uint8_t> Counted(std::string_view text) {
  std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(text.size() & 0xFF),
                                    static_cast<std::uint8_t>(text.size() >> 8)};
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

// A variable of a given total data size, filled with a pattern.
inline vcalc::Variable Sized(std::string name, std::uint8_t type, std::size_t size) {
  vcalc::Variable v{std::move(name), type, {}};
  v.data.resize(size);
  for (std::size_t i = 0; i < size; ++i) v.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

inline const std::string kDefaultComment = "Kavik-TI : TI calculator saved file      .";

// A saved file of the test's own making: the extended form ("Kavik-86", 32-bit
// length) or the standard one ("**TI86**", 16-bit). header_length 0 writes
// n + 4, as the program does; 12 pads names to 8 with blanks.
inline std::string SavedFile(const std::vector<vcalc::Variable>& vars, bool standard,
                             std::string_view comment = kDefaultComment, int header_length = 0) {
  std::vector<testing_support::EntryImage> entries;
  for (const vcalc::Variable& v : vars) {
    entries.push_back({v.type,
                       v.name,
                       {v.data.begin(), v.data.end()},
                       header_length == 0 ? -1 : header_length,
                       ' '});
  }
  return testing_support::SavedFileImage(
      entries, standard ? testing_support::kStandardSignature : testing_support::kExtendedSignature,
      comment);
}

// How often text occurs in a transcript.
inline int Occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Runs the program with another machine installed in front of the rig's PC
// (one that makes file services fail, say).
inline int RunOn(Machine& machine, testing_support::ProgramRig& rig, const std::string& tail) {
  rig.pc().set_command_tail(tail);
  InstallMachine(&machine);
  try {
    ProgramEntry();
  } catch (const machine::ProgramExit& exit) {
    InstallMachine(&rig.pc());
    return exit.code;
  }
  return -1;
}

// Keeps the status rows of the progress screen as they stood each time a
// variable's line was finished (they are blanked when the screen closes).
class StatusRowRecorder final : public machine::ScreenObserver {
 public:
  explicit StatusRowRecorder(machine::TextScreen& screen) : screen_(screen) {
    screen_.set_observer(this);
  }
  ~StatusRowRecorder() override { screen_.set_observer(nullptr); }
  StatusRowRecorder(const StatusRowRecorder&) = delete;
  StatusRowRecorder& operator=(const StatusRowRecorder&) = delete;

  void OnConsoleText(std::string_view text) override {
    if (text.find("] Done") == std::string_view::npos) return;
    rows.push_back(screen_.RowText(23));
    std::vector<machine::Cell> cells;
    for (int y : {0, 23, 24}) {
      for (int x = 0; x < machine::TextScreen::kColumns; ++x) cells.push_back(screen_.CellAt(x, y));
    }
    fixed_rows.push_back(std::move(cells));
  }
  // Cell x of row 0, 23 or 24 in snapshot n.
  const machine::Cell& FixedCell(std::size_t n, int x, int y) const {
    const int row = y == 0 ? 0 : y - 22;
    return fixed_rows[n][static_cast<std::size_t>(row * machine::TextScreen::kColumns + x)];
  }
  // "done/total" pairs of the row: variables, bytes, position in the variable.
  static std::string Vars(const std::string& row) { return Pair(row, 4); }
  static std::string Bytes(const std::string& row) { return Pair(row, 25); }

  std::vector<std::string> rows;
  // Rows 0, 23 and 24, cell by cell, at the same moments.
  std::vector<std::vector<machine::Cell>> fixed_rows;

 private:
  static std::string Pair(const std::string& row, std::size_t at) {
    auto trim = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    return trim(row.substr(at, 6)) + "/" + trim(row.substr(at + 7, 6));
  }
  machine::TextScreen& screen_;
};

// The whole program on the emulated PC with the virtual TI-86 behind LPT n.
class CalcRig {
 public:
  explicit CalcRig(int lpt = 1, machine::PcOptions options = {})
      : rig_(options), calc_(rig_.pc().clock()) {
    if (lpt != 0) rig_.pc().lpt(lpt).Plug(calc_.TwoWireEnd());
  }
  // A run may end with the calculator object still alive (every exit leaves
  // it); drop it while a machine is there for its last words.
  ~CalcRig() {
    InstallMachine(&rig_.pc());
    TheCalculator.reset();
  }
  CalcRig(const CalcRig&) = delete;
  CalcRig& operator=(const CalcRig&) = delete;

  testing_support::ProgramRig& rig() { return rig_; }
  vcalc::VirtualTi86& calc() { return calc_; }
  vcalc::Memory& memory() { return calc_.memory(); }

  void Store(std::initializer_list<vcalc::Variable> vars) {
    for (const vcalc::Variable& v : vars) memory().Store(v);
  }
  void SetIni(std::string_view port) { rig_.dir().Write("kavik-ti.ini", IniWithPort(port)); }
  int Run(const std::string& command_tail) { return rig_.Run(command_tail); }
  std::string Console() const { return AfterStartup(rig_.transcript()); }
  std::string Ini() { return rig_.dir().Read("kavik-ti.ini"); }

 private:
  testing_support::ProgramRig rig_;
  vcalc::VirtualTi86 calc_;
};

}  // namespace scenario
