// The TI-86's 10-byte real numbers: a flags byte (bit 7: negative), the
// exponent as a little-endian word biased by 0xFC00, and 14 BCD digits, most
// significant first, with the decimal point after the first digit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vcalc {

using RealBytes = std::array<std::uint8_t, 10>;

// From decimal text such as "6.28318530718", "-42.5", "1.5e-3" or "0";
// nullopt for anything else or more than 14 significant digits.
std::optional<RealBytes> EncodeReal(std::string_view text);
// Back to text in scientific form, trailing zeros dropped: "6.28318530718e0",
// "-4.25e1"; "0" for zero.
std::string FormatReal(const RealBytes& bytes);

}  // namespace vcalc
