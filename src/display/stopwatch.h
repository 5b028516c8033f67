// The stopwatch of the progress screen, read from the DOS clock.
#pragma once

#include <cstdint>

#include "platform/clock.h"

struct Stopwatch {
  ClockTime start;
  ClockTime lap;
  std::uint16_t elapsedMinutes = 0;
  std::uint16_t elapsedSeconds = 0;
  std::uint16_t elapsedHundredths = 0;
};

extern Stopwatch Watch;

void StopwatchStart();
void StopwatchLap();
