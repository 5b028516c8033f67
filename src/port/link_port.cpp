#include "port/link_port.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/portio.h"
#include "port/break_key.h"
#include "port/serial_link.h"
#include "support/program_heap.h"

std::array<std::uint16_t, 4> LptBase{};
std::uint16_t DataPort = 0;
std::uint16_t StatusPort = 0;
std::uint8_t* TransferBuffer = nullptr;

void LinkPortStart() {
  // A run that ended without the exit cleanup may have left the old buffer.
  FreeTransferBuffer();
  TransferBuffer = static_cast<std::uint8_t*>(HeapAllocate(kTransferBufferSize));
  std::memset(TransferBuffer, 0, kTransferBufferSize);
  LptBase = {};
  DataPort = 0;
  StatusPort = 0;
}

void FreeTransferBuffer() {
  HeapRelease(TransferBuffer);
  TransferBuffer = nullptr;
}

LinkPort::LinkPort(std::uint8_t com_port) {
  MachineId = 0x86;
  FormatFlag = 0;
  UseSerial = false;
  if (com_port != 0) {
    // Whether a UART answers is not checked: without one, bytes time out.
    OpenSerialLink(com_port);
    ComPort = com_port;
    UseSerial = true;
  }
}

LinkPort::~LinkPort() {
  if (UseSerial) ReleaseSerialLink(ComPort);
}

void LinkPort::CheckTimeout() {
  TimedOut = 0;
  // The tick count returns to 0 at midnight; counting modulo the day keeps a
  // byte that spans midnight under the same limit.
  const std::uint32_t now = BiosTickCount();
  const std::uint32_t start = static_cast<std::uint32_t>(StartTicks);
  const std::uint32_t elapsed = now >= start ? now - start : now + kTicksPerDay - start;
  if (elapsed > static_cast<std::uint32_t>(kByteTimeoutTicks)) TimedOut = kLinkTimedOut;
  // After a break no wait goes on: the run is ending.
  if (BreakRequested) TimedOut = kLinkTimedOut;
}

void LinkPort::SendByte(std::uint8_t value) {
  StartTicks = static_cast<std::int32_t>(BiosTickCount());
  TimedOut = 0;
  // Nothing more goes out once a break has come.
  if (BreakRequested) {
    TimedOut = kLinkTimedOut;
    return;
  }
  if (UseSerial) {
    // The UART paces the bytes onto the line; waiting only while its buffer
    // is full keeps the send at that pace and drops nothing.
    while (!SerialSendRoom(ComPort)) {
      CheckTimeout();
      if (TimedOut != 0) return;
    }
    SerialSendByte(ComPort, value);
    return;
  }
  SendParallelByte(value);
}

std::uint8_t LinkPort::ReceiveByte() {
  TimedOut = 0;
  StartTicks = static_cast<std::int32_t>(BiosTickCount());
  if (!UseSerial) return ReceiveParallelByte();
  do {
    CheckTimeout();
    if (TimedOut != 0) return 0;
  } while (!SerialByteWaiting(ComPort));
  return SerialTakeByte(ComPort);
}

bool LinkPort::ByteStarted() {
  if (UseSerial) return SerialByteWaiting(ComPort);
  // Status bits 5 and 4 read high while both lines are released.
  return (PortIn(StatusPort) & 0x30) != 0x30;
}

void LinkPort::SendHeader(std::uint8_t command) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(MachineId - 0x80), command, 0, 0};
  for (std::uint8_t byte : bytes) {
    SendByte(byte);
    if (TimedOut != 0) return;
  }
}

std::uint8_t LinkPort::ReceiveHeader(std::uint8_t* length_lo, std::uint8_t* length_hi) {
  TimedOut = 0;
  const std::uint8_t machine_id = ReceiveByte();
  if (TimedOut != 0) return 0;
  if (machine_id != MachineId) {
    // The rest of the header stays on the line.
    TimedOut = kLinkWrongMachine;
    return 0;
  }
  const std::uint8_t command = ReceiveByte();
  if (TimedOut != 0) return command;
  const std::uint8_t lo = ReceiveByte();
  if (TimedOut != 0) return command;
  *length_lo = lo;
  const std::uint8_t hi = ReceiveByte();
  if (TimedOut != 0) return command;
  *length_hi = hi;
  return command;
}
