#include "machine/clock.h"

#include <time.h>

namespace machine {
namespace {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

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

}  // namespace machine
