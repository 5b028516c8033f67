// The BIOS data area: the LPT base words and the timer tick count.
#pragma once

#include <cstdint>

// Ticks in one day; the count returns to 0 at midnight after this many.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Base I/O address of LPT1..LPT3 (n = 1..3) as the BIOS found them; 0 when the
// port does not exist.
std::uint16_t BiosLptBase(int n);

// The 32-bit tick count at 0040:006C, about 18.2 ticks a second since midnight.
std::uint32_t BiosTickCount();
