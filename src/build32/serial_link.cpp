#include "port/serial_link.h"

#include "platform/console.h"

// The 32-bit build has no serial driver: every serial step only says so.
namespace {
void SayNoSerial() { WriteLine("32 bit version currently does not support the serial prot!"); }
}  // namespace

void SerialDriverStart() {}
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
