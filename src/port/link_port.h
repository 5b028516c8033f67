// LinkPort: the object every byte between the PC and the calculator passes
// through, over the parallel two-wire cable or a serial GraphLink cable, each
// byte under its own time-out. The module also owns TransferBuffer and the
// parallel-port addresses in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "port/com_ports.h"
#include "support/root_object.h"

// TimedOut: no byte within the time-out (or a Ctrl-Break), and a header whose
// first byte was not the machine ID.
inline constexpr std::uint8_t kLinkTimedOut = 255;
inline constexpr std::uint8_t kLinkWrongMachine = 1;

class LinkPort : public RootObject {
 public:
  // com_port: 0 for the parallel cable, 1..4 for COM1..COM4.
  explicit LinkPort(std::uint8_t com_port);
  ~LinkPort() override;

  // Slot 1: sets TimedOut to 0, or to 255 once more than 26 ticks have passed
  // since StartTicks. Every wait loop calls it.
  virtual void CheckTimeout();

  void SendByte(std::uint8_t value);
  std::uint8_t ReceiveByte();
  // Sends (MachineId - 0x80), command, 0, 0.
  void SendHeader(std::uint8_t command);
  // Reads four bytes; TimedOut = kLinkWrongMachine when the first is not MachineId. An output
  // parameter is written only when its byte arrived.
  std::uint8_t ReceiveHeader(std::uint8_t* length_lo, std::uint8_t* length_hi);
  // Whether the calculator has begun to send: a line pulled low on the
  // parallel cable, a byte received on the serial one. Does not wait.
  bool ByteStarted();
  // Loop-back search of LPT3, LPT2, LPT1; returns the lowest matching port or 0.
  std::uint8_t DetectParallelCable();

  std::uint8_t MachineId = 0;
  std::int32_t StartTicks = 0;
  bool UseSerial = false;
  std::uint8_t ComPort = 0;
  std::uint8_t TimedOut = 0;
  std::uint8_t FormatFlag = 0;

 private:
  void SendParallelByte(std::uint8_t value);
  std::uint8_t ReceiveParallelByte();
  // Polls until the status bit line_bit reads high (or low); false when the
  // byte timed out, both lines then released.
  bool WaitForLine(std::uint8_t line_bit, bool high);
};

inline constexpr std::size_t kTransferBufferSize = 65535;

// Module state (ComUseCount: com_ports.h). Index 0 of LptBase is unused.
extern std::array<std::uint16_t, 4> LptBase;
extern std::uint16_t DataPort;
extern std::uint16_t StatusPort;
extern std::uint8_t* TransferBuffer;

// Module start: allocates TransferBuffer (and resets the module's state).
void LinkPortStart();
// The module's part of the exit: frees TransferBuffer.
void FreeTransferBuffer();

// 2 to the power i, for bit index i = 0..7.
constexpr std::uint8_t BitMask(int i) { return static_cast<std::uint8_t>(1u << i); }

// Writes value to the data register at base, waits 56 ms, returns the status
// register's bits 4 and 5.
std::uint8_t LptProbe(std::uint16_t base, std::uint8_t value);
