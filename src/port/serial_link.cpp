#include "port/serial_link.h"

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "port/break_key.h"
#include "port/com_ports.h"
#include "port/uart.h"

namespace {
constexpr std::uint16_t kLinkBufferSize = 128;
constexpr std::uint32_t kLinkBaud = 9600;

// Bytes still queued when a port's buffers are emptied or the port closes
// would never reach the calculator. A full buffer leaves in 133 ms at 9600
// baud; a UART that no longer sends is given up after a byte's time-out. A
// run the user stopped does not wait for the line at all.
void DrainTransmit(std::uint8_t port) {
  if (BreakRequested) return;
  const std::uint32_t start = BiosTickCount();
  while (!UartTransmitDone(port)) {
    const std::uint32_t now = BiosTickCount();
    const std::uint32_t elapsed = now >= start ? now - start : now + kTicksPerDay - start;
    if (elapsed > static_cast<std::uint32_t>(kByteTimeoutTicks)) return;
  }
}
}  // namespace

void SerialDriverStart() { UartStart(); }

void OpenSerialLink(std::uint8_t port) {
  // Whether the UART opened is not looked at: on a port without one, sends go
  // nowhere and receives time out.
  if (ComUseCount[port] == 0) {
    UartOpen(port, kLinkBufferSize, kLinkBufferSize);
    UartSetLine(port, kLinkBaud, 8, 'N', 1);
  } else {
    DrainTransmit(port);
    UartClearBuffers(port, 'B');
  }
  ComUseCount[port] += 1;
}

void ReleaseSerialLink(std::uint8_t port) {
  // The UART stays open until the exit closes every port.
  ComUseCount[port] -= 1;
  if (ComUseCount[port] == 0) WriteLine("port closed : " + std::to_string(port));
}

bool SerialSendRoom(std::uint8_t port) { return !UartTransmitBufferFull(port); }

void SerialSendByte(std::uint8_t port, std::uint8_t value) { UartWriteByte(port, value); }

bool SerialByteWaiting(std::uint8_t port) { return UartBufferQuery(port, 'I') != 0; }

// No pause before taking a byte: at 9600 baud the cable delivers a byte about
// every millisecond, and a pause of its own per byte would let the 128-byte
// buffer overflow. The time-out of the caller's wait still applies.
std::uint8_t SerialTakeByte(std::uint8_t port) { return UartReadByte(port); }

void CloseSerialPorts() {
  for (std::uint8_t port = 1; port <= UartPortCount; ++port) DrainTransmit(port);
  UartCloseAll();
}
