#include "vcalc/wire_log.h"

#include <gtest/gtest.h>

namespace {

using vcalc::Direction;

TEST(WireLogTest, HexAndTurnsShowEachDirection) {
  vcalc::WireLog log;
  for (std::uint8_t b : {0x06, 0x68, 0x00, 0x00}) log.Record(Direction::kFromPc, b, 1);
  for (std::uint8_t b : {0x86, 0x56, 0x00, 0x00}) log.Record(Direction::kToPc, b, 2);
  log.Record(Direction::kFromPc, 0xAB, 3);
  EXPECT_EQ(log.Hex(Direction::kFromPc), "06 68 00 00 AB");
  EXPECT_EQ(log.Hex(Direction::kToPc), "86 56 00 00");
  EXPECT_EQ(log.Hex(), "06 68 00 00 86 56 00 00 AB");
  EXPECT_EQ(log.Turns(), "PC 06 68 00 00\nTI 86 56 00 00\nPC AB\n");
  log.set_enabled(false);
  log.Record(Direction::kToPc, 1, 4);
  EXPECT_EQ(log.bytes().size(), 9u);
  log.Clear();
  EXPECT_EQ(log.Turns(), "");
}

TEST(WireLogTest, HexMatchesIgnoresSpacingAndTakesWildcards) {
  static const struct {
    const char* actual;
    const char* expected;
    bool match;
  } kCases[] = {
      {"86 56 0C 00", "86 56 0c 00", true},
      {"86 56 0C 00", "86 xx xx 00", true},
      {"86 56 0C 00", "86\n56  0C 00", true},
      {"86 56 0C 00", "86 56 0C", false},
      {"86 56 0C 00", "86 56 0D 00", false},
      {"86 56", "8656", false},
      {"86 56", "86 5G", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(vcalc::HexMatches(c.actual, c.expected), c.match) << c.actual << " / " << c.expected;
  }
}

TEST(WireLogTest, ParseHexRefusesBadText) {
  std::vector<std::uint8_t> bytes{9};
  EXPECT_TRUE(vcalc::ParseHex(" 06 a2\n0C ", &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x06, 0xA2, 0x0C}));
  for (const char* bad : {"0", "123", "0G", "06,68", "0x06"}) {
    EXPECT_FALSE(vcalc::ParseHex(bad, &bytes)) << bad;
  }
  EXPECT_EQ(bytes.size(), 3u);  // untouched by a failure
}

}  // namespace
