#include "vcalc/real_number.h"

#include <gtest/gtest.h>

#include "vcalc/wire_log.h"

namespace {

TEST(RealNumberTest, EncodesTheCalculatorsLayout) {
  static const struct {
    const char* text;
    const char* bytes;
    const char* formatted;
  } kCases[] = {
      {"6.28318530718", "00 00 FC 62 83 18 53 07 18 00", "6.28318530718e0"},
      {"-42.5", "80 01 FC 42 50 00 00 00 00 00", "-4.25e1"},
      {"1.5e-3", "00 FD FB 15 00 00 00 00 00 00", "1.5e-3"},
      {"0.0015", "00 FD FB 15 00 00 00 00 00 00", "1.5e-3"},
      {"100", "00 02 FC 10 00 00 00 00 00 00", "1e2"},
      {"007.50", "00 00 FC 75 00 00 00 00 00 00", "7.5e0"},
      {"0", "00 00 FC 00 00 00 00 00 00 00", "0"},
      {"-0.000", "00 00 FC 00 00 00 00 00 00 00", "0"},
      {"12345678901234", "00 0D FC 12 34 56 78 90 12 34", "1.2345678901234e13"},
      {"2E+10", "00 0A FC 20 00 00 00 00 00 00", "2e10"},
  };
  for (const auto& c : kCases) {
    const std::optional<vcalc::RealBytes> real = vcalc::EncodeReal(c.text);
    ASSERT_TRUE(real.has_value()) << c.text;
    EXPECT_EQ(vcalc::ToHex(*real), c.bytes) << c.text;
    EXPECT_EQ(vcalc::FormatReal(*real), c.formatted) << c.text;
  }
}

TEST(RealNumberTest, RefusesWhatIsNoNumberOrTooPrecise) {
  for (const char* text :
       {"", "-", ".", "abc", "1.2.3", "1e", "1e+", "1x", "123456789012345", "1e1000"}) {
    EXPECT_FALSE(vcalc::EncodeReal(text).has_value()) << text;
  }
}

}  // namespace
