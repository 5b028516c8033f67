#include "machine/idle_watch.h"

#include <algorithm>

namespace machine {
namespace {

// Looks at a silent device: never so often that the sleeps cost more than
// spinning would, never so seldom that a bit waits long.
constexpr std::int64_t kShortestLookNs = 2'000;
constexpr std::int64_t kLongestLookNs = 1'000'000;
// A lateness learnt from a sleep counts half as much after this long.
constexpr std::int64_t kOversleepHalfLifeNs = 50'000'000;

}  // namespace

void IdleWatch::Activity(std::int64_t now_ns) {
  port_count_ = 0;
  tick_known_ = false;
  key_looked_ = false;
  repeats_ = 0;
  since_ns_ = now_ns;
}

void IdleWatch::Waited() {
  for (std::size_t i = 0; i < port_count_; ++i) ports_[i].since_wait = false;
  tick_since_wait_ = false;
}

bool IdleWatch::Repeat() {
  if (++repeats_ < repeats_before_wait_) return false;
  if (tick_known_ && !tick_since_wait_) return false;
  for (std::size_t i = 0; i < port_count_; ++i) {
    if (!ports_[i].since_wait) return false;
  }
  return true;
}

void IdleWatch::Learn(std::int64_t now_ns) {
  answers_ns_[answers_ % kAnswers] = now_ns - since_ns_;
  ++answers_;
}

bool IdleWatch::PortRead(std::uint16_t addr, std::uint8_t value, std::int64_t now_ns) {
  for (std::size_t i = 0; i < port_count_; ++i) {
    if (ports_[i].addr != addr) continue;
    if (ports_[i].value == value) {
      ports_[i].since_wait = true;
      return Repeat();
    }
    // The device changed by itself while the program waited for it.
    Learn(now_ns);
    Activity(now_ns);
    break;
  }
  if (port_count_ == kPorts) {
    Activity(now_ns);  // not a waiting loop this watch can follow
  }
  ports_[port_count_++] = PortSeen{addr, value, true};
  return false;
}

bool IdleWatch::TickRead(std::uint32_t tick, std::int64_t) {
  // A new tick changes nothing else: the program may still only be waiting.
  if (tick_known_ && tick == tick_) {
    tick_since_wait_ = true;
    return Repeat();
  }
  tick_known_ = true;
  tick_since_wait_ = true;
  tick_ = tick;
  return false;
}

bool IdleWatch::KeyLooked(bool key_waiting, std::int64_t now_ns) {
  if (key_waiting) {
    Activity(now_ns);
    return false;
  }
  if (key_looked_) return Repeat();
  key_looked_ = true;
  return false;
}

std::int64_t IdleWatch::FadedOversleepNs(std::int64_t now_ns) const {
  const std::int64_t halvings =
      std::clamp<std::int64_t>((now_ns - oversleep_noted_ns_) / kOversleepHalfLifeNs, 0, 62);
  return oversleep_ns_ >> halvings;
}

std::int64_t IdleWatch::UnannouncedPauseNs(std::int64_t now_ns) const {
  const std::int64_t waited = now_ns - since_ns_;
  const std::int64_t oversleep = FadedOversleepNs(now_ns);
  std::int64_t pause = std::clamp(waited / 16, kShortestLookNs, kLongestLookNs);
  if (answers_ > 0) {
    const std::size_t known = std::min(answers_, kAnswers);
    const std::int64_t quickest =
        *std::min_element(answers_ns_.begin(), answers_ns_.begin() + known);
    const std::int64_t wake_before = quickest - 2 * oversleep;
    if (waited < wake_before) pause = wake_before - waited;
  }
  return pause >= 2 * oversleep ? pause : 0;
}

void IdleWatch::NoteOversleep(std::int64_t late_ns, std::int64_t now_ns) {
  // Mostly the latest, so that a quieter host is noticed too.
  oversleep_ns_ = (FadedOversleepNs(now_ns) + 3 * std::max<std::int64_t>(late_ns, 0)) / 4;
  oversleep_noted_ns_ = now_ns;
}

}  // namespace machine
