#include "display/stopwatch.h"

#include <gtest/gtest.h>

#include "machine/emulated_pc.h"

namespace {

using machine::kNsPerMs;
using machine::kNsPerSecond;

constexpr std::int64_t At(int hour, int minute, int second, int hundredth) {
  return ((hour * 60LL + minute) * 60 + second) * kNsPerSecond + hundredth * 10 * kNsPerMs;
}

TEST(StopwatchTest, LapGivesTimeSinceStartPastTheHourAndAcrossMidnight) {
  static const struct {
    const char* what;
    std::int64_t start_ns;
    std::int64_t wait_ms;
    int minutes, seconds, hundredths;
  } kCases[] = {
      {"a second and a half", At(12, 0, 0, 0), 1'500, 0, 1, 50},
      {"borrowing hundredths, seconds and minutes", At(12, 59, 59, 90), 200, 0, 0, 20},
      {"just below a second", At(10, 0, 0, 50), 990, 0, 0, 99},
      {"75 minutes", At(12, 30, 0, 0), 75 * 60'000, 75, 0, 0},
      {"two hours across midnight", At(23, 30, 15, 0), 120 * 60'000 + 5'000, 120, 5, 0},
      {"45 seconds across midnight", At(23, 59, 30, 0), 45'000, 0, 45, 0},
  };
  for (const auto& c : kCases) {
    machine::PcOptions options;
    options.start_time_of_day_ns = c.start_ns;
    machine::EmulatedPc pc(options);
    InstallMachine(&pc);
    StopwatchStart();
    pc.PauseMs(static_cast<std::uint32_t>(c.wait_ms));
    StopwatchLap();
    EXPECT_EQ(Watch.elapsedMinutes, c.minutes) << c.what;
    EXPECT_EQ(Watch.elapsedSeconds, c.seconds) << c.what;
    EXPECT_EQ(Watch.elapsedHundredths, c.hundredths) << c.what;
    InstallMachine(nullptr);
  }
}

}  // namespace
