#include "display/stopwatch.h"

Stopwatch Watch;

namespace {

constexpr std::int32_t kHundredthsPerDay = 24 * 60 * 60 * 100;

std::int32_t HundredthsOfDay(const ClockTime& t) {
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredth;
}

}  // namespace

void StopwatchStart() {
  Watch = Stopwatch{};
  Watch.start = GetClockTime();
  Watch.lap = Watch.start;
}

void StopwatchLap() {
  Watch.lap = GetClockTime();
  // Counting the whole time of day, hours included, keeps the figures right
  // past an hour and across midnight; minutes then run beyond 59.
  std::int32_t elapsed = HundredthsOfDay(Watch.lap) - HundredthsOfDay(Watch.start);
  if (elapsed < 0) elapsed += kHundredthsPerDay;
  Watch.elapsedMinutes = static_cast<std::uint16_t>(elapsed / 6000);
  Watch.elapsedSeconds = static_cast<std::uint16_t>(elapsed / 100 % 60);
  Watch.elapsedHundredths = static_cast<std::uint16_t>(elapsed % 100);
}
