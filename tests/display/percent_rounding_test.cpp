#include "display/percent_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The test binary links the 16-bit build. The 32-bit build's definition is
// compiled here as well, in a namespace of its own, so both rules are checked
// against the same cases.
namespace build32 {
#include "build32/percent_rounding.cpp"
}  // namespace build32

namespace {

TEST(PercentRoundingTest, HalvesGoAwayFromZeroIn16BitAndToEvenIn32Bit) {
  static const struct {
    double percent;
    int rounded16;
    int rounded32;
  } kCases[] = {
      {12.5, 13, 12},    {13.5, 14, 14},    {0.5, 1, 0},       {99.5, 100, 100}, {54.4, 54, 54},
      {54.6, 55, 55},    {0.0, 0, 0},       {100.0, 100, 100}, {-3.0, 0, 0},     {254.5, 255, 254},
      {255.0, 255, 255}, {300.0, 255, 255}, {1e300, 255, 255},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RoundPercent(c.percent), c.rounded16) << c.percent << " in the 16-bit build";
    EXPECT_EQ(build32::RoundPercent(c.percent), c.rounded32) << c.percent << " in the 32-bit build";
  }
}

TEST(PercentRoundingTest, NotANumberShowsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(RoundPercent(nan), 0);
  EXPECT_EQ(build32::RoundPercent(nan), 0);
}

}  // namespace
