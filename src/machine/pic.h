// The 8259 interrupt controller at 0x20/0x21: eight edge-triggered lines, the
// mask register, the in-service register and the non-specific end of interrupt.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/io_bus.h"

namespace machine {

class Pic8259 final : public IoDevice {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kMaskPort = 0x21;
  static constexpr std::uint8_t kNonSpecificEoi = 0x20;
  // What the BIOS leaves: timer, keyboard, cascade and floppy enabled.
  static constexpr std::uint8_t kBootMask = 0xB8;

  // A device drives its line; a rising edge requests an interrupt.
  void SetLine(int line, bool high);
  void RaiseLine(int line) { SetLine(line, true); }
  void LowerLine(int line) { SetLine(line, false); }

  // The line to deliver now, if any: requested, unmasked, and of higher
  // priority than every line in service.
  std::optional<int> Pending() const;
  // The CPU takes the interrupt: request cleared, line in service.
  void Acknowledge(int line);

  std::uint8_t mask() const { return mask_; }
  std::uint8_t in_service() const { return in_service_; }
  std::uint8_t requests() const { return requests_; }

  std::uint8_t Read(std::uint16_t addr) override;
  void Write(std::uint16_t addr, std::uint8_t value) override;

 private:
  std::uint8_t mask_ = kBootMask;
  std::uint8_t requests_ = 0;
  std::uint8_t in_service_ = 0;
  std::uint8_t levels_ = 0;
};

}  // namespace machine
