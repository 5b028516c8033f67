// Arbitrary command lines and include files through the configuration and
// the command-line parser. The input is the command tail, a zero byte, then
// the text of the include file inc.txt (which may name itself).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "front/configuration.h"
#include "fuzz_machine.h"
#include "port/link_port.h"
#include "port/serial_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* split = std::find(data, data + size, std::uint8_t{0});
  std::string tail(reinterpret_cast<const char*>(data), static_cast<std::size_t>(split - data));
  if (tail.size() > 512) return 0;  // keep runs short; the parser has no other limit
  const std::uint8_t* include = split == data + size ? split : split + 1;
  fuzzing::FuzzMachine machine;
  fuzzing::WriteScratchFile("inc.txt", include, static_cast<std::size_t>(data + size - include));
  machine.pc().set_command_tail(tail);
  fuzzing::RunToEnd([] {
    SerialDriverStart();
    LinkPortStart();
    FactoryStart();
    ReadConfiguration();
  });
  FreeTransferBuffer();
  return 0;
}
