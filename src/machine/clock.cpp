#include "machine/clock.h"

#include <time.h>

#include <algorithm>

namespace machine {
namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// How far paced time may run ahead of the host's before it sleeps, and
// where the sleep brings it back to.
constexpr std::int64_t kMostLeadNs = 10'000'000;
constexpr std::int64_t kLeadAfterSleepNs = 5'000'000;

}  // namespace

RealClock::RealClock() : origin_ns_(MonotonicNs()) {}

std::int64_t RealClock::NowNs() const { return MonotonicNs() - origin_ns_; }

void RealClock::WaitUntilNs(std::int64_t at_ns) {
  std::int64_t target = at_ns + origin_ns_;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(target / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(target % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

void PacedClock::WaitUntilNs(std::int64_t at_ns) {
  const std::int64_t host = host_.NowNs();
  if (at_ns > host + lead_ns_) lead_ns_ = at_ns - host;
  if (lead_ns_ <= kMostLeadNs) return;
  // Time stands still while the host catches up.
  const std::int64_t target = host + lead_ns_ - kLeadAfterSleepNs;
  host_.WaitUntilNs(target);
  lead_ns_ = std::max<std::int64_t>(0, host + lead_ns_ - host_.NowNs());
}

}  // namespace machine
