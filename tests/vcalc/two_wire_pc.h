// A small PC end of the two-wire cable for the virtual TI-86's tests: drives
// the lines bit by bit with the handshake the PC's side uses, charging the
// clock for every access as the emulated PC does. Not the program's code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/clock.h"
#include "machine/parallel_port.h"
#include "vcalc/wire_log.h"

namespace vcalc_test {

class TwoWirePc {
 public:
  static constexpr std::int64_t kAccessCostNs = 1'000;
  static constexpr std::int64_t kByteTimeoutNs = 1'430'000'000;

  // Straight onto a cable end, with a virtual clock.
  TwoWirePc(machine::VirtualClock& clock, machine::ParallelLines& lines)
      : write_([&clock, &lines](std::uint8_t v) {
          clock.Charge(kAccessCostNs);
          lines.WriteData(v);
        }),
        read_([&clock, &lines] {
          clock.Charge(kAccessCostNs);
          return lines.ReadStatus();
        }),
        now_([&clock] { return clock.NowNs(); }),
        wait_([&clock](std::int64_t ns) { clock.AdvanceNs(ns); }) {}

  // Through any port functions (an emulated PC's PortOut/PortIn).
  TwoWirePc(std::function<void(std::uint8_t)> write, std::function<std::uint8_t()> read,
            std::function<std::int64_t()> now, std::function<void(std::int64_t)> wait)
      : write_(std::move(write)),
        read_(std::move(read)),
        now_(std::move(now)),
        wait_(std::move(wait)) {}

  std::uint8_t Status() { return read_() & 0x30; }
  // Whole bits the last ReceiveByte got before it ended.
  int bits_received() const { return bits_received_; }
  void Write(std::uint8_t value) { write_(value); }
  void Wait(std::int64_t ns) { wait_(ns); }

  bool SendByte(std::uint8_t value) {
    const std::int64_t start = now_();
    for (int bit = 0; bit < 8; ++bit) {
      write_(3);
      const bool one = (value >> bit) & 1;
      // A 1 pulls line 0 and watches line 1 (status bit 4); a 0 the reverse.
      const std::uint8_t watch = one ? 0x10 : 0x20;
      write_(one ? 2 : 1);
      if (!WaitFor(watch, false, start)) return false;
      write_(3);
      if (!WaitFor(watch, true, start)) return false;
    }
    return true;
  }

  std::optional<std::uint8_t> ReceiveByte() {
    const std::int64_t start = now_();
    std::uint8_t value = 0;
    bits_received_ = 0;
    for (int bit = 0; bit < 8; ++bit) {
      std::uint8_t s = 0;
      for (;;) {
        s = Status();
        if (TimedOut(start)) {
          write_(3);
          return std::nullopt;
        }
        if (s != 0x30) break;
      }
      if (s == 0x10) {
        value = static_cast<std::uint8_t>(value | 1 << bit);
        write_(1);
        if (!WaitFor(0x20, true, start)) return std::nullopt;
      } else {
        write_(2);
        if (!WaitFor(0x10, true, start)) return std::nullopt;
      }
      write_(3);
      ++bits_received_;
    }
    return value;
  }

  // Sends hex bytes; false at the first byte that timed out.
  bool Send(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    if (!vcalc::ParseHex(hex, &bytes)) return false;
    return Send(bytes);
  }
  bool Send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
      if (!SendByte(b)) return false;
    }
    return true;
  }
  // Receives count bytes as hex; the bytes got before a time-out, then "!".
  std::string Receive(std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::uint8_t> b = ReceiveByte();
      if (!b) return vcalc::ToHex(bytes) + (bytes.empty() ? "!" : " !");
      bytes.push_back(*b);
    }
    return vcalc::ToHex(bytes);
  }
  std::vector<std::uint8_t> ReceiveBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::uint8_t> b = ReceiveByte();
      if (!b) break;
      bytes.push_back(*b);
    }
    return bytes;
  }

 private:
  bool TimedOut(std::int64_t start) { return now_() - start > kByteTimeoutNs; }
  bool WaitFor(std::uint8_t mask, bool high, std::int64_t start) {
    for (;;) {
      if (TimedOut(start)) {
        write_(3);
        return false;
      }
      if (((read_() & mask) != 0) == high) return true;
    }
  }

  std::function<void(std::uint8_t)> write_;
  std::function<std::uint8_t()> read_;
  std::function<std::int64_t()> now_;
  std::function<void(std::int64_t)> wait_;
  int bits_received_ = 0;
};

// Hex of a packet with data: header, data, checksum (16-bit sum, low first).
inline std::string PacketHex(std::uint8_t id, std::uint8_t command,
                             const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes{id, command, static_cast<std::uint8_t>(data.size() & 0xFF),
                                  static_cast<std::uint8_t>(data.size() >> 8)};
  std::uint16_t sum = 0;
  for (std::uint8_t b : data) sum = static_cast<std::uint16_t>(sum + b);
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
  return vcalc::ToHex(bytes);
}

}  // namespace vcalc_test
