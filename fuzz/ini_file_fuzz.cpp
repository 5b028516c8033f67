// Arbitrary configuration text through IniFile: load, look-ups, writes into
// existing and missing keys and sections, save, and a read-only load.
#include <cstddef>
#include <cstdint>

#include "fuzz_machine.h"
#include "support/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzMachine machine;
  fuzzing::WriteScratchFile("kavik-ti.ini", data, size);
  if (auto ini = IniFile::Load(100, 10, "kavik-ti.ini", false, true)) {
    ini->ReadString("Port", "Kavik-TI", "D");
    ini->ReadString("Calculator", "[Kavik-TI]", "Detect");
    ini->ReadString("", "", "");
    ini->WriteString("Port", "Kavik-TI", "COM2");
    ini->WriteString("New", "Other Section", "value ; with comment");
    ini->WriteString("", "Kavik-TI", "");
    ini->Save();
    ini->ReadString("Port", "Kavik-TI", "D");
  }
  if (auto ini = IniFile::Load(100, 10, "kavik-ti.ini", true, false)) {
    ini->ReadString("Port", "Kavik-TI", "D");
    ini->WriteString("Port", "Kavik-TI", "LPT1");
  }
  return 0;
}
