/*
 * Compares the text of NumberField with fixed strings for combinations of value, width and pad.
 */
#include "display/number_field.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberFieldTest, RightAlignsInWidthThenPadsToLengthAndNeverCuts) {
  // Width acts first: 7 with width 2 gives " 7", then pad 5 adds three blanks behind it.
  static const struct {
    std::int32_t value;
    std::uint8_t width;
    std::uint8_t pad;
    const char* expected;
  } kCases[] = {
      {0, 0, 0, "0"},         {5, 3, 0, "  5"},
      {5, 0, 6, "5     "},    {42, 6, 6, "    42"},
      {7, 2, 5, " 7   "},     {-12, 5, 0, "  -12"},
      {65535, 5, 5, "65535"}, {1234567, 3, 3, "1234567"},
      {123, 0, 2, "123"},     {-2147483647 - 1, 0, 0, "-2147483648"},
  };
  for (const auto& c : kCases) {
    // int{} keeps the uint8_t values from being printed as characters.
    EXPECT_EQ(NumberField(c.value, c.width, c.pad).str(), c.expected)
        << "NumberField(" << c.value << ", " << int{c.width} << ", " << int{c.pad} << ")";
  }
}

}  // namespace
