// Pauses and the time of day.
#pragma once

#include <cstdint>

struct ClockTime {
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t hundredth = 0;
};

void PauseMs(std::uint32_t ms);
ClockTime GetClockTime();
