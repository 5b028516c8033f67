// The machine's clock in nanoseconds: virtual (tests, instant demo), the
// host's monotonic clock, or virtual time paced by the host's clock (a run
// whose far ends all live in this process). Devices that need time hold a
// Clock&.
#pragma once

#include <cstdint>

namespace machine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since the machine started.
  virtual std::int64_t NowNs() const = 0;
  // Lets time pass until at_ns: the virtual clock jumps, the real one sleeps.
  virtual void WaitUntilNs(std::int64_t at_ns) = 0;
  // The cost of one machine operation; only the virtual clock moves for it.
  virtual void Charge(std::int64_t cost_ns) = 0;
  virtual bool IsVirtual() const = 0;
};

class VirtualClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return now_ns_; }
  void WaitUntilNs(std::int64_t at_ns) override {
    if (at_ns > now_ns_) now_ns_ = at_ns;
  }
  void Charge(std::int64_t cost_ns) override { now_ns_ += cost_ns; }
  bool IsVirtual() const override { return true; }
  void AdvanceNs(std::int64_t ns) { now_ns_ += ns; }

 private:
  std::int64_t now_ns_ = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  std::int64_t NowNs() const override;
  void WaitUntilNs(std::int64_t at_ns) override;
  void Charge(std::int64_t) override {}
  bool IsVirtual() const override { return false; }

 private:
  std::int64_t origin_ns_;
};

// The host's clock with waits that may jump ahead: a wait moves the machine's
// time on at once, by a lead over the host's clock that a sleep pays back once
// it passes a few milliseconds. Work takes its real time. Nothing outside the
// process sees the lead, and a wait of a few microseconds costs no sleep.
class PacedClock final : public Clock {
 public:
  std::int64_t NowNs() const override { return host_.NowNs() + lead_ns_; }
  void WaitUntilNs(std::int64_t at_ns) override;
  void Charge(std::int64_t) override {}
  bool IsVirtual() const override { return false; }

 private:
  RealClock host_;
  std::int64_t lead_ns_ = 0;
};

inline constexpr std::int64_t kNsPerMs = 1'000'000;
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNsPerDay = 86'400 * kNsPerSecond;

}  // namespace machine
