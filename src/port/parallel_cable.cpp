// The two-wire bit protocol on the parallel port and the loop-back search for
// the cable. Every bit is acknowledged by the other end, so nothing here
// pauses: the calculator's pace sets the speed.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/portio.h"
#include "port/link_port.h"

namespace {

// Data register values: a 1 bit releases its line, a 0 pulls it low.
constexpr std::uint8_t kReleaseBoth = 3;
constexpr std::uint8_t kPullLine0 = 2;
constexpr std::uint8_t kPullLine1 = 1;

// Status bits: 1 while the line is high.
constexpr std::uint8_t kLine0High = 0x20;
constexpr std::uint8_t kLine1High = 0x10;
constexpr std::uint8_t kLinesMask = kLine0High | kLine1High;

constexpr std::uint32_t kProbeSettleMs = 56;

}  // namespace

bool LinkPort::WaitForLine(std::uint8_t line_bit, bool high) {
  const std::uint8_t want = high ? line_bit : 0;
  for (;;) {
    CheckTimeout();
    if (TimedOut != 0) {
      PortOut(DataPort, kReleaseBoth);
      return false;
    }
    if ((PortIn(StatusPort) & line_bit) == want) return true;
  }
}

void LinkPort::SendParallelByte(std::uint8_t value) {
  for (int i = 0; i < 8; ++i) {
    PortOut(DataPort, kReleaseBoth);
    // A 1 goes out on line 0 and is answered on line 1; a 0 the other way round.
    const bool one = (value & BitMask(i)) != 0;
    const std::uint8_t answer_line = one ? kLine1High : kLine0High;
    PortOut(DataPort, one ? kPullLine0 : kPullLine1);
    if (!WaitForLine(answer_line, false)) return;
    PortOut(DataPort, kReleaseBoth);
    if (!WaitForLine(answer_line, true)) return;
  }
}

std::uint8_t LinkPort::ReceiveParallelByte() {
  std::uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint8_t lines;
    for (;;) {
      lines = PortIn(StatusPort) & kLinesMask;
      CheckTimeout();
      if (TimedOut != 0) {
        PortOut(DataPort, kReleaseBoth);
        return 0;
      }
      if (lines != kLinesMask) break;
    }
    if (lines == kLine1High) {
      // Line 0 low: a 1. Acknowledge on line 1 until the sender lets go.
      result = static_cast<std::uint8_t>(result | BitMask(i));
      PortOut(DataPort, kPullLine1);
      if (!WaitForLine(kLine0High, true)) return 0;
    } else {
      // Line 1 low, or both low: a 0, acknowledged on line 0.
      PortOut(DataPort, kPullLine0);
      if (!WaitForLine(kLine1High, true)) return 0;
    }
    PortOut(DataPort, kReleaseBoth);
  }
  return result;
}

std::uint8_t LptProbe(std::uint16_t base, std::uint8_t value) {
  PortOut(base, value);
  PauseMs(kProbeSettleMs);
  return PortIn(static_cast<std::uint16_t>(base + 1)) & kLinesMask;
}

std::uint8_t LinkPort::DetectParallelCable() {
  // With the calculator silent, the cable loops each data bit back to the
  // status bit of its line.
  static constexpr struct {
    std::uint8_t value;
    std::uint8_t lines;
  } kProbes[] = {{0, 0x00}, {1, kLine0High}, {2, kLine1High}, {3, kLinesMask}};

  std::uint8_t found = 0;
  for (int n = 3; n >= 1; --n) {
    const std::uint16_t base = LptBase[static_cast<std::size_t>(n)];
    bool all_match = true;
    for (const auto& probe : kProbes) {
      // A port the BIOS does not know is never written to.
      const bool match = base != 0 && LptProbe(base, probe.value) == probe.lines;
      WriteText(match ? "." : "|");
      all_match = all_match && match;
    }
    if (!all_match) continue;
    DataPort = base;
    StatusPort = static_cast<std::uint16_t>(base + 1);
    found = static_cast<std::uint8_t>(n);
    if (n == 1) WriteLine("Port1???");
  }
  return found;
}
