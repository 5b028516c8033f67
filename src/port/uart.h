// The interrupt-driven serial driver for COM1..COM4 (8250-compatible UARTs):
// a receive and a transmit ring buffer per port, filled and drained by one
// interrupt handler. Every operation takes the COM port number 1..4 first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/vectors.h"

inline constexpr int UartPortCount = 4;
// Index 0 is unused, so that index n is COM n.
inline constexpr std::array<std::uint16_t, 5> UartBase{0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<std::uint8_t, 5> UartIrq{0, 4, 3, 3, 3};
inline constexpr std::uint8_t UartTestByte1 = 0x0F;
inline constexpr std::uint8_t UartTestByte2 = 0xF1;

// Status flag bits.
inline constexpr std::uint8_t UartReceiveEmpty = 0x01;
inline constexpr std::uint8_t UartReceiveFull = 0x02;
inline constexpr std::uint8_t UartTransmitEmpty = 0x04;
inline constexpr std::uint8_t UartTransmitFull = 0x08;
inline constexpr std::uint8_t UartReceiveOverflow = 0x10;
inline constexpr std::uint8_t UartTransmitOverflow = 0x20;

// Each index points at the last slot used, not the next free one; equal
// indexes mean empty or full, and the flags tell which.
struct UartPortState {
  std::unique_ptr<std::uint8_t[]> ReceiveBuffer;
  std::unique_ptr<std::uint8_t[]> TransmitBuffer;
  std::uint16_t ReceiveWrite = 0;
  std::uint16_t TransmitWrite = 0;
  std::uint16_t ReceiveRead = 0;
  std::uint16_t TransmitRead = 0;
  std::uint16_t ReceiveSize = 0;
  std::uint16_t TransmitSize = 0;
  std::uint8_t StatusFlags = UartReceiveEmpty | UartTransmitEmpty;
  bool Open = false;
};

// Module state. Index n of UartPorts is COM n; index L of UartSavedVectors
// is the vector that interrupt line L (1..4) held before the handler.
extern std::array<UartPortState, 5> UartPorts;
extern std::array<InterruptHandler, 5> UartSavedVectors;

// Module start: every port closed with empty tables and flags 0x05, and the
// MCR of all four written 0 (DTR, RTS and OUT2 dropped).
void UartStart();

bool UartPresent(std::uint8_t port);
bool UartOpen(std::uint8_t port, std::uint16_t receive_size, std::uint16_t transmit_size);
void UartSetLine(std::uint8_t port, std::uint32_t baud, std::uint8_t data_bits, char parity,
                 std::uint8_t stop_bits);
// which: 'I' receive, 'O' transmit, 'B' both; any case.
void UartClearBuffers(std::uint8_t port, char which);
// Bytes held in the receive ('I') or transmit ('O') buffer; 0 for any other letter.
std::uint16_t UartBufferQuery(std::uint8_t port, char which);
// The oldest received byte, or 0 when none waits; never waits.
std::uint8_t UartReadByte(std::uint8_t port);
// Queues a byte; never waits, and drops the byte when the buffer is full.
void UartWriteByte(std::uint8_t port, std::uint8_t value);
// True when an open port's transmit buffer holds all it can; a caller that
// must lose no byte waits while it is.
bool UartTransmitBufferFull(std::uint8_t port);
// True when every queued byte has left the UART (buffer empty, transmitter
// idle), and for a port that is not open.
bool UartTransmitDone(std::uint8_t port);
void UartInterruptHandler();
void UartClose(std::uint8_t port);
void UartCloseAll();
