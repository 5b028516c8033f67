// What the link port and the serial steps share: the time-out of one byte
// and the count of users of each COM port.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::int32_t kByteTimeoutTicks = 26;

// Index 0 is unused.
extern std::array<std::uint8_t, 5> ComUseCount;
