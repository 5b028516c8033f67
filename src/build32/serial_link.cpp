#include "port/serial_link.h"

#include "platform/console.h"

// The 32-bit build has no serial driver: the first serial step of a run says
// so, once; a wait for a byte tests thousands of times before its time-out,
// and a line at every test would bury everything else the run writes.
namespace {
bool said_no_serial = false;
void SayNoSerial() {
  if (said_no_serial) return;
  said_no_serial = true;
  WriteLine("32 bit version currently does not support the serial prot!");
}
}  // namespace

void SerialDriverStart() { said_no_serial = false; }
void OpenSerialLink(std::uint8_t) { SayNoSerial(); }
void ReleaseSerialLink(std::uint8_t) { SayNoSerial(); }
bool SerialSendRoom(std::uint8_t) { return true; }
void SerialSendByte(std::uint8_t, std::uint8_t) { SayNoSerial(); }
bool SerialByteWaiting(std::uint8_t) {
  SayNoSerial();
  return false;
}
std::uint8_t SerialTakeByte(std::uint8_t) {
  SayNoSerial();
  return 0;
}
void CloseSerialPorts() {}
