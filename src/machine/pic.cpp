#include "machine/pic.h"

namespace machine {

void Pic8259::SetLine(int line, bool high) {
  const auto bit = static_cast<std::uint8_t>(1u << line);
  if (high && (levels_ & bit) == 0) requests_ |= bit;
  levels_ = high ? (levels_ | bit) : (levels_ & ~bit);
}

std::optional<int> Pic8259::Pending() const {
  for (int line = 0; line < 8; ++line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (in_service_ & bit) return std::nullopt;  // equal or lower priority waits
    if ((requests_ & bit) && !(mask_ & bit)) return line;
  }
  return std::nullopt;
}

void Pic8259::Acknowledge(int line) {
  const auto bit = static_cast<std::uint8_t>(1u << line);
  requests_ &= ~bit;
  in_service_ |= bit;
}

std::uint8_t Pic8259::Read(std::uint16_t addr) { return addr == kMaskPort ? mask_ : requests_; }

void Pic8259::Write(std::uint16_t addr, std::uint8_t value) {
  if (addr == kMaskPort) {
    mask_ = value;
    return;
  }
  if (value == kNonSpecificEoi) {
    for (int line = 0; line < 8; ++line) {
      const auto bit = static_cast<std::uint8_t>(1u << line);
      if (in_service_ & bit) {
        in_service_ &= ~bit;
        break;
      }
    }
  }
}

}  // namespace machine
