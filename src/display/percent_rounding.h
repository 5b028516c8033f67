// Rounding of the progress screen's percentages. The two builds round halves
// differently, so each has its own definition (the 32-bit one in build32/).
#pragma once

#include <cstdint>

// The nearest whole percentage, held to 0..255 so it fits its 8-bit field.
std::uint8_t RoundPercent(double percent);
