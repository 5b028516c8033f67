// The registers of an 8250-compatible UART and their bits: one set of names
// for the serial driver that programs them and the emulated UART that
// answers.
#pragma once

#include <cstdint>

namespace uart {

namespace reg {
// Offsets from the base.
inline constexpr std::uint16_t kData = 0;  // RBR / THR, divisor low with DLAB
inline constexpr std::uint16_t kIer = 1;   // divisor high with DLAB
inline constexpr std::uint16_t kIir = 2;   // FCR on write (16550 only)
inline constexpr std::uint16_t kLcr = 3;
inline constexpr std::uint16_t kMcr = 4;
inline constexpr std::uint16_t kLsr = 5;
inline constexpr std::uint16_t kMsr = 6;
inline constexpr std::uint16_t kScratch = 7;
inline constexpr std::uint16_t kCount = 8;
}  // namespace reg

namespace ier {
inline constexpr std::uint8_t kReceivedData = 0x01;
inline constexpr std::uint8_t kTransmitterEmpty = 0x02;
inline constexpr std::uint8_t kLineStatus = 0x04;
inline constexpr std::uint8_t kModemStatus = 0x08;
}  // namespace ier

namespace iir {
inline constexpr std::uint8_t kNonePending = 0x01;
inline constexpr std::uint8_t kModemStatus = 0x00;
inline constexpr std::uint8_t kTransmitterEmpty = 0x02;
inline constexpr std::uint8_t kReceivedData = 0x04;
inline constexpr std::uint8_t kLineStatus = 0x06;
inline constexpr std::uint8_t kCharTimeout = 0x0C;
inline constexpr std::uint8_t kFifosEnabled = 0xC0;
}  // namespace iir

namespace lcr {
inline constexpr std::uint8_t kWordLengthBits = 0x03;  // 5 + value data bits
inline constexpr std::uint8_t kTwoStopBits = 0x04;
inline constexpr std::uint8_t kParityEnable = 0x08;
inline constexpr std::uint8_t kEvenParity = 0x10;
inline constexpr std::uint8_t kStickParity = 0x20;
inline constexpr std::uint8_t kFormatBits = 0x3F;
inline constexpr std::uint8_t kDivisorLatch = 0x80;
inline constexpr std::uint8_t k8N1 = 0x03;
}  // namespace lcr

namespace mcr {
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;
inline constexpr std::uint8_t kOut1 = 0x04;
inline constexpr std::uint8_t kOut2 = 0x08;  // gates the interrupt onto the bus
inline constexpr std::uint8_t kLoopback = 0x10;
}  // namespace mcr

namespace lsr {
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kErrorBits = 0x1E;
inline constexpr std::uint8_t kThrEmpty = 0x20;
inline constexpr std::uint8_t kTransmitterIdle = 0x40;
}  // namespace lsr

}  // namespace uart
