#include "port/serial_link.h"

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "port/link_port.h"

// The UART calls arrive with the serial driver; until then a COM port behaves
// as one without a UART: sends go nowhere and nothing is ever received.

void SerialDriverStart() {}

void OpenSerialLink(std::uint8_t port) { ComUseCount[port] += 1; }

void ReleaseSerialLink(std::uint8_t port) {
  ComUseCount[port] -= 1;
  if (ComUseCount[port] == 0) WriteLine("port closed : " + std::to_string(port));
}

void SerialSendByte(std::uint8_t, std::uint8_t) { PauseMs(11); }

bool SerialByteWaiting(std::uint8_t) { return false; }

std::uint8_t SerialTakeByte(std::uint8_t) { return 0; }

void CloseSerialPorts() {}
