// Arbitrary saved files through OpenFile, the entry readers and the file
// directory table.
#include <cstddef>
#include <cstdint>

#include "calc/ti86_link.h"
#include "display/directory_tables.h"
#include "fuzz_machine.h"
#include "port/link_port.h"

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
  TheCalculator.reset();
  FreeTransferBuffer();
  return 0;
}
