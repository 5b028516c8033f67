// Arbitrary saved files through OpenFile, the entry readers and the file
// directory table; then through the manage operations: a group of all its
// entries and a copy without some of them must read back whole, every
// single-variable file name must be safe, and the m command's update and
// delete run on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calc/ti86_link.h"
#include "calc/variable_name.h"
#include "display/directory_tables.h"
#include "front/manage.h"
#include "front/manage_command.h"
#include "front/program_entry.h"
#include "fuzz_machine.h"
#include "port/link_port.h"

namespace {

struct Listed {
  std::string name;
  std::uint8_t type;
  std::uint16_t size;
};

// The entries of a file as OpenFile lists them; false when it is refused.
bool ListOf(std::string_view file, std::vector<Listed>* out) {
  Ti86Link& calc = *TheCalculator;
  calc.OpenFile(file);
  if (calc.FileError != 0) return false;
  calc.CloseFile();
  out->clear();
  for (int i = 0; i <= calc.FileDirLast; ++i) {
    const DirEntry& e = calc.FileDir[static_cast<std::size_t>(i)];
    out->push_back({e.Name.str(), e.TypeId, e.Size});
  }
  return true;
}

bool Same(const Listed& a, const Listed& b) {
  return a.name == b.name && a.type == b.type && a.size == b.size;
}

void CheckSafeName(const String255& file) {
  if (file.empty() || file[0] == '.') abort();
  for (char c : file.view()) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '/' || c == '\\') abort();
  }
}

void RunManageOperations() {
  std::vector<Listed> original;
  if (!ListOf("input.86g", &original)) return;

  std::vector<SavedEntryRef> all;
  for (std::size_t i = 0; i < original.size(); ++i) {
    all.push_back({std::string("input.86g"), static_cast<std::int16_t>(i)});
    CheckSafeName(SingleFileName(original[i].name, original[i].type));
  }
  FileErase("group.86g");
  std::vector<Listed> back;
  if (WriteGroup("group.86g", all).Error == 0) {
    if (!ListOf("group.86g", &back) || back.size() != original.size()) abort();
    for (std::size_t i = 0; i < back.size(); ++i) {
      if (!Same(back[i], original[i])) abort();
    }
  }

  // Every other entry removed from a copy; the rest stays in order.
  FileErase("copy.86g");
  if (WriteGroup("copy.86g", all).Error != 0) return;
  std::vector<int> odd;
  for (std::size_t i = 1; i < original.size(); i += 2) odd.push_back(static_cast<int>(i));
  if (RemoveEntries("copy.86g", odd).Error == 0) {
    if (!ListOf("copy.86g", &back) || back.size() != original.size() - odd.size()) abort();
    for (std::size_t i = 0; i < back.size(); ++i) {
      if (!Same(back[i], original[2 * i])) abort();
    }
  }
}

void RunProgram(const char* tail, fuzzing::FuzzMachine& machine) {
  machine.pc().set_command_tail(tail);
  fuzzing::RunToEnd([] { ProgramEntry(); });
  DiscardCalculator();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzMachine machine;
  fuzzing::WriteScratchFile("input.86g", data, size);
  LinkPortStart();
  fuzzing::RunToEnd([] {
    CreateCalculator('V', 0);
    Ti86Link& calc = *TheCalculator;
    calc.OpenFile("input.86g");
    if (calc.FileError == 0) {
      DirEntry entry;
      for (int i = 0; i <= calc.FileDirLast && calc.FileError == 0; ++i) {
        calc.ReadEntryHeaderByIndex(static_cast<std::uint16_t>(i), &entry);
        if (calc.FileError == 0) calc.SkipEntryData();
      }
      if (calc.FileError == 0) calc.CloseFile();
      ShowFileDirectory();
    }
  });
  fuzzing::RunToEnd(RunManageOperations);
  TheCalculator.reset();
  FreeTransferBuffer();

  // The m command itself: the fuzzed file merged into a copy of itself, and
  // entries deleted by number, name and group.
  FileErase("merged.86g");
  RunProgram("m -gu -s merged.86g input.86g input.86g", machine);
  RunProgram("m -d merged.86g =0 =A =ALLPRGM", machine);
  FreeTransferBuffer();
  return 0;
}
