// The wire log: every byte the virtual TI-86 moves, each way, with the time
// it completed, and hex helpers so tests can compare exact byte streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcalc {

enum class Direction : std::uint8_t { kFromPc, kToPc };

struct WireByte {
  std::int64_t at_ns;
  Direction direction;
  std::uint8_t value;
};

class WireLog {
 public:
  void Record(Direction direction, std::uint8_t value, std::int64_t at_ns) {
    if (enabled_) bytes_.push_back({at_ns, direction, value});
  }
  void Clear() { bytes_.clear(); }
  // Benchmarks switch logging off so only the link's own cost is measured.
  void set_enabled(bool enabled) { enabled_ = enabled; }

  const std::vector<WireByte>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Bytes(Direction direction) const;
  // "06 68 00 00": the bytes of one direction, or of both in order.
  std::string Hex(Direction direction) const;
  std::string Hex() const;
  // The conversation turn by turn, one line per run of bytes one way:
  // "PC 06 68 00 00\nTI 86 56 00 00\n".
  std::string Turns() const;

 private:
  std::vector<WireByte> bytes_;
  bool enabled_ = true;
};

std::string ToHex(std::span<const std::uint8_t> bytes);
// Reads hex bytes separated by blanks or line ends; false on anything else.
bool ParseHex(std::string_view hex, std::vector<std::uint8_t>* bytes);
// Compares hex texts byte by byte, ignoring spacing; "xx" in expected matches
// any one byte. Lengths must agree.
bool HexMatches(std::string_view actual, std::string_view expected);

}  // namespace vcalc
