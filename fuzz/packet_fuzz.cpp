// Arbitrary calculator bytes through the packet layer: the directory
// exchange, a variable receive into a file, and the screen request, on the
// two-wire cable with a far end that offers the input byte by byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "calc/ti86_link.h"
#include "fuzz_machine.h"
#include "port/link_port.h"
#include "port/two_wire_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fuzzing::FuzzMachine machine;
  auto peer = std::make_unique<port_test::TwoWirePeer>(machine.pc().clock());
  peer->Offer(std::vector<std::uint8_t>(data, data + size));
  machine.pc().lpt(1).Plug(std::move(peer));
  LinkPortStart();
  DataPort = machine.pc().lpt(1).base();
  StatusPort = DataPort + 1;
  fuzzing::RunToEnd([] {
    CreateCalculator('V', 0);
    Ti86Link& calc = *TheCalculator;
    calc.ReadDirectory();
    calc.CreateFile("out.86g");
    DirEntry entry = calc.CalcDirLast >= 0 ? calc.CalcDir[0] : DirEntry{};
    if (entry.NameLength == 0) {
      entry.Name = "A";
      entry.NameLength = 1;
    }
    calc.ReceiveVariableToFile(entry);
    if (calc.FileError == 0) calc.FinishFile();
    calc.ReceiveScreen();
  });
  TheCalculator.reset();
  FreeTransferBuffer();
  return 0;
}
