// The two-wire cable end of the virtual TI-86: wired-AND lines and the
// calculator's bit engine, offering its bits and acknowledging the PC's. It
// has no thread; it catches up lazily with the clock on every port access.
#pragma once

#include <cstdint>

#include "machine/clock.h"
#include "machine/parallel_port.h"
#include "vcalc/link_engine.h"

namespace vcalc {

class TwoWireLines final : public machine::ParallelLines {
 public:
  // latency_ns is read on every edge, so it may change while plugged in.
  TwoWireLines(machine::Clock& clock, LinkEngine& engine, const std::int64_t& latency_ns);

  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;
  std::int64_t NextStatusChangeNs(std::int64_t now_ns) override;

  // Lines the calculator pulls low now (bit 0 = line 0, bit 1 = line 1).
  std::uint8_t calc_pull() const { return calc_pull_; }

 private:
  enum class Phase : std::uint8_t {
    kIdle,      // between bits: nothing pulled
    kAcked,     // receiving: acknowledge pulled, waiting for the PC's release
    kOffered,   // sending: bit line pulled, waiting for the PC's acknowledge
    kReleased,  // sending: bit line released, waiting for the PC's release
  };

  void Advance(std::int64_t now_ns);
  // Performs the calculator's next action if it is due by now_ns.
  bool StepOnce(std::int64_t now_ns);
  void BitDone(std::int64_t at_ns);
  void GiveUp(std::int64_t at_ns);
  void Enter(Phase phase, std::int64_t at_ns);
  std::int64_t ReactAt() const;
  void MarkSeen(std::int64_t now_ns);

  machine::Clock& clock_;
  LinkEngine& engine_;
  const std::int64_t& latency_ns_;
  std::uint8_t pc_pull_ = 0;
  std::int64_t pc_change_ns_ = 0;
  std::uint8_t calc_pull_ = 0;
  Phase phase_ = Phase::kIdle;
  std::int64_t phase_since_ns_ = 0;
  int bit_ = 0;            // bits of the current byte done
  std::uint8_t byte_ = 0;  // the byte being received or sent
  std::uint8_t line_ = 0;  // the line the current bit uses (mask)
  bool sending_ = false;   // the current byte goes to the PC
  // The PC must see the calculator release its acknowledge before the
  // calculator pulls a line again, or at zero latency it never would.
  bool release_seen_ = true;
  // After giving up, a line the PC still holds is no new bit.
  bool await_free_lines_ = false;
  std::int64_t seen_ns_ = 0;
};

}  // namespace vcalc
