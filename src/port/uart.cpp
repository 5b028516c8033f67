#include "port/uart.h"

#include "platform/clock.h"
#include "platform/portio.h"
#include "platform/uart_registers.h"

std::array<UartPortState, 5> UartPorts;
std::array<InterruptHandler, 5> UartSavedVectors{};

namespace {

using uart::reg::kData;
using uart::reg::kIer;
using uart::reg::kIir;
using uart::reg::kLcr;
using uart::reg::kLsr;
using uart::reg::kMcr;
using uart::reg::kMsr;
namespace ier = uart::ier;
namespace iir = uart::iir;
namespace lcr = uart::lcr;
namespace lsr = uart::lsr;
namespace mcr = uart::mcr;

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// The divisor latch's test value, 28800 baud.
constexpr std::uint8_t kTestDivisor = 4;

// A UART with a value the handler cannot clear would keep the scan going for
// ever; no real burst comes near this many events in one interrupt.
constexpr int kMaxEventsPerInterrupt = 256;

bool ValidPort(std::uint8_t port) { return port >= 1 && port <= UartPortCount; }

bool OpenPort(std::uint8_t port) { return ValidPort(port) && UartPorts[port].Open; }

std::uint16_t Reg(std::uint8_t port, std::uint16_t offset) {
  return static_cast<std::uint16_t>(UartBase[port] + offset);
}

char Upper(char letter) { return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter; }

std::uint16_t Advance(std::uint16_t index, std::uint16_t size) {
  ++index;
  return index >= size ? 0 : index;
}

void DiscardStatus(std::uint8_t port) {
  PortIn(Reg(port, kMsr));
  PortIn(Reg(port, kLsr));
  PortIn(Reg(port, kData));
  PortIn(Reg(port, kIir));
}

// Writing IER without and then with bit 1 makes the UART raise a fresh
// transmitter-empty interrupt when one is due.
void ToggleTransmitInterrupt(std::uint8_t port) {
  const std::uint8_t enabled = PortIn(Reg(port, kIer));
  PortOut(Reg(port, kIer), enabled & ~ier::kTransmitterEmpty);
  PortOut(Reg(port, kIer), enabled);
}

void TakeReceived(UartPortState& s, std::uint8_t port) {
  const std::uint8_t value = PortIn(Reg(port, kData));
  if (s.StatusFlags & UartReceiveFull) {
    s.StatusFlags |= UartReceiveOverflow;
  } else {
    s.StatusFlags &= ~UartReceiveEmpty;
    s.ReceiveWrite = Advance(s.ReceiveWrite, s.ReceiveSize);
    s.ReceiveBuffer[s.ReceiveWrite] = value;
    if (s.ReceiveWrite == s.ReceiveRead) s.StatusFlags |= UartReceiveFull;
  }
}

void SendNext(UartPortState& s, std::uint8_t port) {
  if ((s.StatusFlags & UartTransmitEmpty) == 0) {
    s.TransmitRead = Advance(s.TransmitRead, s.TransmitSize);
    PortOut(Reg(port, kData), s.TransmitBuffer[s.TransmitRead]);
    if (s.TransmitRead == s.TransmitWrite) s.StatusFlags |= UartTransmitEmpty;
  }
  s.StatusFlags &= ~(UartTransmitFull | UartTransmitOverflow);
}

// The transmitter interrupt stays on exactly while bytes wait to be sent.
void ModemStatus(UartPortState& s, std::uint8_t port) {
  PortIn(Reg(port, kMsr));
  std::uint8_t enabled = PortIn(Reg(port, kIer));
  if (s.StatusFlags & UartTransmitEmpty) {
    enabled &= ~ier::kTransmitterEmpty;
  } else {
    enabled |= ier::kTransmitterEmpty;
  }
  PortOut(Reg(port, kIer), enabled);
}

void HandleEvent(std::uint8_t port, std::uint8_t value) {
  UartPortState& s = UartPorts[port];
  // A FIFO left enabled by other software sets bits 6 and 7 and reports a
  // character time-out for data below its trigger level.
  std::uint8_t id = value & ~iir::kFifosEnabled;
  if (id == iir::kCharTimeout) id = iir::kReceivedData;
  switch (id) {
    case iir::kLineStatus:
      PortIn(Reg(port, kLsr));
      ToggleTransmitInterrupt(port);
      break;
    case iir::kReceivedData:
      TakeReceived(s, port);
      ToggleTransmitInterrupt(port);
      break;
    case iir::kTransmitterEmpty:
      SendNext(s, port);
      ModemStatus(s, port);
      break;
    case iir::kModemStatus:
      ModemStatus(s, port);
      break;
    default:
      break;
  }
}

}  // namespace

void UartStart() {
  for (int port = 1; port <= UartPortCount; ++port) {
    UartPorts[port] = UartPortState{};
    UartSavedVectors[port] = nullptr;
    PortOut(Reg(static_cast<std::uint8_t>(port), kMcr), 0);
  }
}

bool UartPresent(std::uint8_t port) {
  if (!ValidPort(port)) return false;
  const std::uint8_t saved_mcr = PortIn(Reg(port, kMcr));
  const std::uint8_t saved_lcr = PortIn(Reg(port, kLcr));
  PortOut(Reg(port, kMcr), mcr::kLoopback);
  PortOut(Reg(port, kLcr), lcr::kDivisorLatch);
  const std::uint8_t saved_low = PortIn(Reg(port, kData));
  const std::uint8_t saved_high = PortIn(Reg(port, kIer));
  PortOut(Reg(port, kData), kTestDivisor);
  PortOut(Reg(port, kIer), 0);
  PortOut(Reg(port, kLcr), lcr::k8N1);
  for (std::uint8_t test : {UartTestByte1, UartTestByte2}) {
    PortOut(Reg(port, kData), test);
    PauseMs(20);
    if (PortIn(Reg(port, kData)) != test) return false;
  }
  PortOut(Reg(port, kLcr), lcr::kDivisorLatch);
  PortOut(Reg(port, kData), saved_low);
  PortOut(Reg(port, kIer), saved_high);
  PortOut(Reg(port, kLcr), saved_lcr);
  PortOut(Reg(port, kMcr), saved_mcr);
  return true;
}

bool UartOpen(std::uint8_t port, std::uint16_t receive_size, std::uint16_t transmit_size) {
  // A ring of no slots has nowhere to store its first byte.
  if (!ValidPort(port) || UartPorts[port].Open || receive_size == 0 || transmit_size == 0) {
    return false;
  }
  if (!UartPresent(port)) return false;
  DisableInterrupts();
  PortOut(Reg(port, kIer), ier::kReceivedData | ier::kLineStatus | ier::kModemStatus);
  DiscardStatus(port);
  const std::uint8_t line = UartIrq[port];
  const auto vector = static_cast<std::uint8_t>(line + 8);
  if (GetInterruptVector(vector) != &UartInterruptHandler) {
    UartSavedVectors[line] = GetInterruptVector(vector);
    SetInterruptVector(vector, &UartInterruptHandler);
    PortOut(kPicMask, static_cast<std::uint8_t>(PortIn(kPicMask) & ~(1u << line)));
  }
  UartPortState& s = UartPorts[port];
  s.ReceiveSize = receive_size;
  s.TransmitSize = transmit_size;
  s.ReceiveBuffer = std::make_unique<std::uint8_t[]>(receive_size);
  s.TransmitBuffer = std::make_unique<std::uint8_t[]>(transmit_size);
  s.Open = true;
  EnableInterrupts();
  return true;
}

void UartSetLine(std::uint8_t port, std::uint32_t baud, std::uint8_t data_bits, char parity,
                 std::uint8_t stop_bits) {
  if (!OpenPort(port)) return;
  DisableInterrupts();
  if (baud < 50) baud = 50;
  if (baud > 115200) baud = 115200;
  const auto divisor = static_cast<std::uint16_t>((115200 + baud / 2) / baud);
  std::uint8_t code = 0;
  switch (Upper(parity)) {
    case 'E':
      code = lcr::kParityEnable | lcr::kEvenParity;
      break;
    case 'O':
      code = lcr::kParityEnable;
      break;
    case 'M':
      code = lcr::kParityEnable | lcr::kStickParity;
      break;
    case 'S':
      code = lcr::kParityEnable | lcr::kEvenParity | lcr::kStickParity;
      break;
    default:
      code = 0x00;
      break;
  }
  if (stop_bits == 2) code |= lcr::kTwoStopBits;
  code |= data_bits >= 5 && data_bits <= 8 ? data_bits - 5 : 3;
  PortIn(Reg(port, kLsr));
  PortIn(Reg(port, kData));
  PortOut(Reg(port, kLcr), code);
  PortOut(Reg(port, kLcr), code | lcr::kDivisorLatch);
  PortOut(Reg(port, kData), static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(Reg(port, kIer), static_cast<std::uint8_t>(divisor >> 8));
  PortOut(Reg(port, kLcr), code);
  DiscardStatus(port);
  PortOut(Reg(port, kMcr), mcr::kDtr | mcr::kRts | mcr::kOut2);
  UartClearBuffers(port, 'B');
  EnableInterrupts();
}

void UartClearBuffers(std::uint8_t port, char which) {
  if (!OpenPort(port)) return;
  which = Upper(which);
  UartPortState& s = UartPorts[port];
  DisableInterrupts();
  if (which == 'I' || which == 'B') {
    s.ReceiveWrite = 0;
    s.ReceiveRead = 0;
    s.StatusFlags &= ~(UartReceiveFull | UartReceiveOverflow);
    s.StatusFlags |= UartReceiveEmpty;
    DiscardStatus(port);
  }
  if (which == 'O' || which == 'B') {
    s.TransmitWrite = 0;
    s.TransmitRead = 0;
    s.StatusFlags &= ~(UartTransmitFull | UartTransmitOverflow);
    s.StatusFlags |= UartTransmitEmpty;
    PortIn(Reg(port, kIir));
    PortIn(Reg(port, kMsr));
    PortIn(Reg(port, kLsr));
  }
  EnableInterrupts();
}

std::uint16_t UartBufferQuery(std::uint8_t port, char which) {
  if (!OpenPort(port)) return 0;
  const UartPortState& s = UartPorts[port];
  std::uint16_t write = 0;
  std::uint16_t read = 0;
  std::uint16_t size = 0;
  std::uint8_t full = 0;
  switch (Upper(which)) {
    case 'I':
      write = s.ReceiveWrite;
      read = s.ReceiveRead;
      size = s.ReceiveSize;
      full = UartReceiveFull;
      break;
    case 'O':
      write = s.TransmitWrite;
      read = s.TransmitRead;
      size = s.TransmitSize;
      full = UartTransmitFull;
      break;
    default:
      return 0;
  }
  if (s.StatusFlags & full) return size;
  return static_cast<std::uint16_t>((write + size - read) % size);
}

std::uint8_t UartReadByte(std::uint8_t port) {
  if (!OpenPort(port)) return 0;
  UartPortState& s = UartPorts[port];
  DisableInterrupts();
  std::uint8_t value = 0;
  if ((s.StatusFlags & UartReceiveEmpty) == 0) {
    s.ReceiveRead = Advance(s.ReceiveRead, s.ReceiveSize);
    value = s.ReceiveBuffer[s.ReceiveRead];
    s.StatusFlags &= ~(UartReceiveFull | UartReceiveOverflow);
    if (s.ReceiveRead == s.ReceiveWrite) s.StatusFlags |= UartReceiveEmpty;
  }
  EnableInterrupts();
  return value;
}

void UartWriteByte(std::uint8_t port, std::uint8_t value) {
  if (!OpenPort(port)) return;
  UartPortState& s = UartPorts[port];
  DisableInterrupts();
  if (s.StatusFlags & UartTransmitFull) {
    s.StatusFlags |= UartTransmitOverflow;
  } else {
    s.TransmitWrite = Advance(s.TransmitWrite, s.TransmitSize);
    s.TransmitBuffer[s.TransmitWrite] = value;
    if (s.TransmitWrite == s.TransmitRead) s.StatusFlags |= UartTransmitFull;
    s.StatusFlags &= ~UartTransmitEmpty;
    PortOut(Reg(port, kIer), PortIn(Reg(port, kIer)) | ier::kTransmitterEmpty);
  }
  EnableInterrupts();
}

bool UartTransmitBufferFull(std::uint8_t port) {
  return OpenPort(port) && (UartPorts[port].StatusFlags & UartTransmitFull) != 0;
}

bool UartTransmitDone(std::uint8_t port) {
  if (!OpenPort(port)) return true;
  if ((UartPorts[port].StatusFlags & UartTransmitEmpty) == 0) return false;
  return (PortIn(Reg(port, kLsr)) & lsr::kTransmitterIdle) != 0;
}

void UartInterruptHandler() {
  // Every event starts the scan again from COM1: ports sharing a line raise
  // no new edge while another holds it high.
  for (int events = 0; events < kMaxEventsPerInterrupt; ++events) {
    bool found = false;
    for (std::uint8_t port = 1; port <= UartPortCount && !found; ++port) {
      if (!UartPorts[port].Open) continue;
      const std::uint8_t id = PortIn(Reg(port, kIir));
      if (id & iir::kNonePending) continue;
      found = true;
      HandleEvent(port, id);
    }
    if (!found) break;
  }
  PortOut(kPicCommand, kEndOfInterrupt);
}

void UartClose(std::uint8_t port) {
  if (!OpenPort(port)) return;
  DisableInterrupts();
  PortOut(Reg(port, kMcr), 0);
  PortOut(Reg(port, kIer), 0);
  UartPorts[port].Open = false;
  const std::uint8_t line = UartIrq[port];
  bool line_in_use = false;
  for (int other = 1; other <= UartPortCount; ++other) {
    if (UartPorts[other].Open && UartIrq[other] == line) line_in_use = true;
  }
  if (!line_in_use) {
    PortOut(kPicMask, static_cast<std::uint8_t>(PortIn(kPicMask) | (1u << line)));
    SetInterruptVector(static_cast<std::uint8_t>(line + 8), UartSavedVectors[line]);
  }
  DiscardStatus(port);
  UartPortState& s = UartPorts[port];
  s.ReceiveBuffer.reset();
  s.TransmitBuffer.reset();
  EnableInterrupts();
}

void UartCloseAll() {
  for (std::uint8_t port = 1; port <= UartPortCount; ++port) UartClose(port);
}
