// The link engine driven as a byte-wise cable end (a serial end) drives it:
// bytes in, bytes out, a byte's time passing with each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vcalc/link_engine.h"
#include "vcalc/two_wire_pc.h"

namespace vcalc_test {

inline constexpr std::int64_t kByteNs = 1'000'000;  // about a byte at 9600 baud

class EngineBytesTest : public ::testing::Test {
 protected:
  void Send(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(vcalc::ParseHex(hex, &bytes)) << hex;
    for (std::uint8_t b : bytes) {
      now_ += kByteNs;
      engine_.Poll(now_);
      engine_.ByteArrived(b, now_);
    }
  }
  // Everything the engine has to say, as hex.
  std::string Take() {
    std::vector<std::uint8_t> bytes;
    while (engine_.HasOutput()) {
      bytes.push_back(engine_.PeekOutput());
      now_ += kByteNs;
      engine_.OutputTaken(now_);
    }
    return vcalc::ToHex(bytes);
  }

  vcalc::Memory memory_;
  vcalc::WireLog log_;
  vcalc::LinkEngine engine_{memory_, log_};
  std::int64_t now_ = 0;
};

}  // namespace vcalc_test
