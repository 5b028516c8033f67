// The calculator's 10-byte real: bytes to text, text to bytes, and back.
#include "data/real_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// flags, exponent word (biased by 0xFC00), 7 BCD bytes.
RealBytes Bytes(std::uint8_t flags, std::uint16_t exponent, std::array<std::uint8_t, 7> bcd) {
  // The exponent word is stored low byte first, so 0xFC01 becomes 0x01, 0xFC. Digits a caller
  // leaves out are zero.
  RealBytes b{flags, static_cast<std::uint8_t>(exponent & 0xFF),
              static_cast<std::uint8_t>(exponent >> 8)};
  for (std::size_t i = 0; i < 7; ++i) b[3 + i] = bcd[i];
  return b;
}

std::string Format(const RealBytes& b) {
  // The starting text shows up in the comparison if FormatReal reports success without writing
  // anything.
  std::string text = "<none>";
  if (!FormatReal(b, &text)) return "<no number>";
  return text;
}

struct Case {
  RealBytes bytes;
  const char* text;
};

// Every one is also read back to the same bytes.
const Case kCases[] = {
    {Bytes(0x00, 0xFC00, {0x62, 0x83, 0x18, 0x53, 0x07, 0x18, 0x00}), "6.28318530718"},
    {Bytes(0x00, 0xFC00, {}), "0"},
    {Bytes(0x80, 0xFC00, {}), "-0"},
    {Bytes(0x00, 0xFC00, {0x10}), "1"},
    {Bytes(0x80, 0xFC01, {0x42, 0x50}), "-42.5"},
    {Bytes(0x00, 0xFBFF, {0x50}), "0.5"},
    {Bytes(0x00, 0xFBFD, {0x15}), "0.0015"},  // -3: the last plain exponent
    {Bytes(0x00, 0xFBFC, {0x15}), "1.5E-4"},  // -4: E notation
    {Bytes(0x80, 0xFBF4, {0x15}), "-1.5E-12"},
    {Bytes(0x00, 0xFC0B, {0x10}), "100000000000"},  // 11: the last plain exponent
    {Bytes(0x00, 0xFC0C, {0x10}), "1E12"},
    {Bytes(0x00, 0xFC17, {0x60, 0x20}), "6.02E23"},
    {Bytes(0x00, 0xFC00 + 999, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}), "9.9999999999999E999"},
    {Bytes(0x80, 0xFC00 - 999, {0x10}), "-1E-999"},
    {Bytes(0x00, 0xFC0D, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}), "1.2345678901234E13"},
    {Bytes(0x00, 0xFC0B, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}), "123456789012.34"},
    {Bytes(0x00, 0xFBFD, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}), "0.0012345678901234"},
    {Bytes(0x80, 0xFC00, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}), "-9.9999999999999"},
};

TEST(RealNumber, FormatsAsTheCalculatorShowsItAndReadsBackTheSameBytes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Format(c.bytes), c.text);
    RealBytes back{};
    EXPECT_EQ(ParseReal(c.text, &back), NumberError::kNone) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
}

TEST(RealNumber, BytesThatAreNoNumberAreNotFormatted) {
  // The word 0x0000 lies 64512 below the bias, far under the lowest exponent of -999.
  const RealBytes kBad[] = {
      Bytes(0x00, 0xFC00, {0x1A}),         // a nibble above 9
      Bytes(0x00, 0xFC00, {0x01}),         // a first digit 0 before others
      Bytes(0x00, 0xFC00 + 1000, {0x10}),  // past the exponent range
      Bytes(0x00, 0x0000, {0x10}),
  };
  for (const RealBytes& b : kBad) EXPECT_EQ(Format(b), "<no number>") << Format(b);
}

struct TextCase {
  const char* text;
  const char* shown;  // what the bytes read show
};

// Many spellings lead to one number, so the result is compared as formatted text. Only the
// fifteenth digit decides the rounding: in 1.23456789012344999 it is a 4, so the 9s behind it
// change nothing. The range applies to the normalised number, which is why 1000E996 is accepted as
// 1E999 and 0.001E-996 as 1E-999. The literals with the negative sign are split because a hex
// escape would otherwise take in the digit after it.
TEST(RealNumber, ReadsTheFormsPeopleWrite) {
  const TextCase kTexts[] = {
      {"+3", "3"},
      {".5", "0.5"},
      {"5.", "5"},
      {"007.50", "7.5"},
      {"1e3", "1000"},
      {"1E+3", "1000"},
      {"2.5E-3", "0.0025"},
      {"\xE2\x81\xBB"
       "4",
       "-4"},  // the calculator's negative sign
      {"1E\xE2\x81\xBB"
       "5",
       "1E-5"},
      {"0.000", "0"},
      {"-0.0E5", "-0"},
      {"12345678901234", "1.2345678901234E13"},
      {"123456789012.34", "123456789012.34"},
      {"123456789012345", "1.2345678901235E14"},  // rounded to 14 digits
      {"1.23456789012345", "1.2345678901235"},    // half away from zero
      {"1.23456789012344999", "1.2345678901234"},
      {"-1.23456789012345", "-1.2345678901235"},
      {"99999999999999.5", "1E14"},  // the carry moves the exponent
      {"9.99999999999995E998", "1E999"},
      {"0.000000000000000000001", "1E-21"},
      {"1000E996", "1E999"},
      {"0.001E-996", "1E-999"},
  };
  for (const TextCase& c : kTexts) {
    RealBytes b{};
    ASSERT_EQ(ParseReal(c.text, &b), NumberError::kNone) << c.text;
    EXPECT_EQ(Format(b), c.shown) << c.text;
  }
}

// Too small is refused like too large, so 1E-1000 does not become 0. 9.99999999999995E999 has an
// exponent in range, but rounding to 14 digits carries it to 1E1000. The last exponent does not
// fit in 64 bits and must still count as out of range instead of wrapping to some smaller number.
TEST(RealNumber, RefusesWhatIsNoNumberOrOutOfRange) {
  const struct {
    const char* text;
    NumberError error;
  } kRefused[] = {
      {"", NumberError::kNotANumber},
      {"-", NumberError::kNotANumber},
      {".", NumberError::kNotANumber},
      {"1.2.3", NumberError::kNotANumber},
      {"1E", NumberError::kNotANumber},
      {"1E-", NumberError::kNotANumber},
      {"abc", NumberError::kNotANumber},
      {"1 2", NumberError::kNotANumber},
      {"--1", NumberError::kNotANumber},
      {"0x10", NumberError::kNotANumber},
      {"1E1000", NumberError::kOutOfRange},
      {"1E-1000", NumberError::kOutOfRange},
      {"9.99999999999995E999", NumberError::kOutOfRange},
      {"1E99999999999999999999", NumberError::kOutOfRange},
  };
  for (const auto& c : kRefused) {
    RealBytes b{};
    EXPECT_EQ(ParseReal(c.text, &b), c.error) << c.text;
  }
}

}  // namespace
