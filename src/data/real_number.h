// The calculator's 10-byte real and its text: a flags byte (bit 7: negative),
// the exponent as a little-endian word biased by 0xFC00, and 14 BCD digits
// with the point after the first. Text both ways, so that a value written
// out and read back gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kRealSize = 10;
inline constexpr int kRealDigits = 14;
inline constexpr int kRealExponentMin = -999;
inline constexpr int kRealExponentMax = 999;

using RealBytes = std::array<std::uint8_t, kRealSize>;

enum class NumberError {
  kNone,
  kNotANumber,
  kOutOfRange,  // past the calculator's exponent range
};

// The text of a real as the calculator shows it with every digit it holds:
// "6.28318530718", "-0.5", "6.02E23", "-1.5E-12"; "-0" for negative zero.
// False (text untouched) when the bytes are no number: a digit nibble above
// 9, a first digit 0 before others, an exponent past the range.
bool FormatReal(std::span<const std::uint8_t, kRealSize> bytes, std::string* text);

// A decimal number with an optional sign ("-", "+", or the calculator's "⁻"
// in UTF-8) and an optional E exponent; more than 14 significant digits are
// rounded half away from zero. The whole text must be the number.
NumberError ParseReal(std::string_view text, RealBytes* bytes);

// True when text starts with the calculator's negative sign "⁻" (UTF-8).
bool StartsWithCalcMinus(std::string_view text);
