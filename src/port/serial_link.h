// The serial steps of LinkPort and of the program's exit. The 32-bit build
// replaces this module's source with stubs (it has no serial driver).
#pragma once

#include <cstdint>

// Start of the serial driver: tables cleared, modem-control lines dropped.
void SerialDriverStart();
// First user of a COM port opens and sets up the UART; later ones let what
// is queued go out and then empty its buffers. Counts the use in ComUseCount.
void OpenSerialLink(std::uint8_t port);
// Drops one use; the last one writes "port closed : " and the port number.
void ReleaseSerialLink(std::uint8_t port);
// True when the port's transmit buffer can take another byte (always on a
// port whose UART did not open: its bytes go nowhere).
bool SerialSendRoom(std::uint8_t port);
// Queues a byte for sending; the UART paces it onto the line. Without room
// the byte would be dropped, so callers wait for SerialSendRoom first.
void SerialSendByte(std::uint8_t port, std::uint8_t value);
// True when a received byte waits in the port's buffer.
bool SerialByteWaiting(std::uint8_t port);
// Takes the oldest received byte.
std::uint8_t SerialTakeByte(std::uint8_t port);
// Lets what is queued go out, then closes every open COM port and restores
// its vector (the exit's serial half).
void CloseSerialPorts();
