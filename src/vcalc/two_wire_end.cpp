#include "vcalc/two_wire_end.h"

#include <algorithm>

namespace vcalc {
namespace {

constexpr std::int64_t kLookAgainNs = 1'000'000;

constexpr std::uint8_t kLine0 = 1;
constexpr std::uint8_t kLine1 = 2;
constexpr std::uint8_t kBothLines = kLine0 | kLine1;

}  // namespace

TwoWireLines::TwoWireLines(machine::Clock& clock, LinkEngine& engine,
                           const std::int64_t& latency_ns)
    : clock_(clock), engine_(engine), latency_ns_(latency_ns) {
  phase_since_ns_ = clock_.NowNs();
}

void TwoWireLines::WriteData(std::uint8_t value) {
  const std::int64_t now = clock_.NowNs();
  Advance(now);
  // A data bit of 0 pulls its line low.
  const std::uint8_t pull = static_cast<std::uint8_t>(~value & kBothLines);
  MarkSeen(now);
  if (pull == pc_pull_) return;
  pc_pull_ = pull;
  pc_change_ns_ = now;
  Advance(now);
}

std::uint8_t TwoWireLines::ReadStatus() {
  const std::int64_t now = clock_.NowNs();
  Advance(now);
  if (calc_pull_ == 0) MarkSeen(now);
  std::uint8_t low = pc_pull_ | calc_pull_;
  if (const int held = engine_.held_line(); held >= 0) low |= static_cast<std::uint8_t>(1 << held);
  return static_cast<std::uint8_t>(((low & kLine0) ? 0 : 0x20) | ((low & kLine1) ? 0 : 0x10));
}

// The calculator acts lazily at these times; a wait for the PC ends with its
// give-up, and the engine's own time-out or a planned action may come first.
// Looked at again within a millisecond in any case.
std::int64_t TwoWireLines::NextStatusChangeNs(std::int64_t now_ns) {
  Advance(now_ns);
  std::int64_t next = now_ns + kLookAgainNs;
  for (const std::int64_t at :
       {ReactAt(), phase_since_ns_ + kCalcTimeoutNs, engine_.DeadlineNs()}) {
    if (at > now_ns) next = std::min(next, at);
  }
  return next;
}

void TwoWireLines::Advance(std::int64_t now_ns) {
  while (StepOnce(now_ns)) {
  }
}

void TwoWireLines::MarkSeen(std::int64_t now_ns) {
  if (release_seen_) return;
  release_seen_ = true;
  seen_ns_ = now_ns;
}

std::int64_t TwoWireLines::ReactAt() const {
  return std::max({pc_change_ns_, phase_since_ns_, seen_ns_}) + latency_ns_;
}

void TwoWireLines::Enter(Phase phase, std::int64_t at_ns) {
  phase_ = phase;
  phase_since_ns_ = at_ns;
}

void TwoWireLines::BitDone(std::int64_t at_ns) {
  Enter(Phase::kIdle, at_ns);
  if (++bit_ < 8) return;
  const bool sent = sending_;
  const std::uint8_t byte = byte_;
  bit_ = 0;
  byte_ = 0;
  sending_ = false;
  if (sent) {
    engine_.OutputTaken(at_ns);
  } else {
    engine_.ByteArrived(byte, at_ns);
  }
}

void TwoWireLines::GiveUp(std::int64_t at_ns) {
  const bool was_sending = sending_ || (bit_ == 0 && engine_.HasOutput());
  calc_pull_ = 0;
  bit_ = 0;
  byte_ = 0;
  sending_ = false;
  await_free_lines_ = true;
  Enter(Phase::kIdle, at_ns);
  if (was_sending) engine_.OutputFailed(at_ns);
}

// One action of the calculator, if it is due by now_ns; false when nothing is.
bool TwoWireLines::StepOnce(std::int64_t now_ns) {
  if (engine_.Silent()) {
    if (phase_ != Phase::kIdle || calc_pull_ != 0 || bit_ != 0) {
      calc_pull_ = 0;
      bit_ = 0;
      byte_ = 0;
      sending_ = false;
      Enter(Phase::kIdle, now_ns);
    }
    return false;
  }
  const std::int64_t give_up_at = phase_since_ns_ + kCalcTimeoutNs;
  switch (phase_) {
    case Phase::kIdle: {
      if (bit_ > 0 && engine_.BitsBeforeStop() == bit_) {
        engine_.StopNow();
        return true;
      }
      if (pc_pull_ == 0) await_free_lines_ = false;
      const bool one_line = !await_free_lines_ && (pc_pull_ == kLine0 || pc_pull_ == kLine1);
      const bool receive = !sending_ && one_line;
      if (receive) {
        // The PC offers a bit: line 0 low for a 1, line 1 low for a 0.
        const std::int64_t at = ReactAt();
        if (at > now_ns) return false;
        line_ = pc_pull_;
        if (line_ == kLine0) byte_ = static_cast<std::uint8_t>(byte_ | 1 << bit_);
        calc_pull_ = line_ ^ kBothLines;
        Enter(Phase::kAcked, at);
        return true;
      }
      const bool want_send = sending_ || (bit_ == 0 && engine_.HasOutput());
      if (want_send) {
        if (pc_pull_ != 0) {
          // Waiting for the PC to free both lines before offering a bit.
          if (give_up_at > now_ns) return false;
          GiveUp(give_up_at);
          return true;
        }
        if (!release_seen_) return false;
        const std::int64_t at = ReactAt();
        if (at > now_ns) return false;
        if (bit_ == 0) {
          byte_ = engine_.PeekOutput();
          sending_ = true;
        }
        line_ = ((byte_ >> bit_) & 1) ? kLine0 : kLine1;
        calc_pull_ = line_;
        Enter(Phase::kOffered, at);
        return true;
      }
      if (bit_ > 0) {
        // Half a byte received, then nothing: drop it.
        if (give_up_at > now_ns) return false;
        GiveUp(give_up_at);
        return true;
      }
      const std::int64_t deadline = engine_.DeadlineNs();
      if (deadline > now_ns) return false;
      engine_.Expire(deadline);
      // What the engine does at its deadline (a reply after the user's pause,
      // the user's own send) starts then, not at the last edge before.
      Enter(Phase::kIdle, std::max(phase_since_ns_, deadline));
      return true;
    }
    case Phase::kAcked: {
      // Receiving: release the acknowledge once the PC has released its line.
      if ((pc_pull_ & line_) == 0) {
        const std::int64_t at = ReactAt();
        if (at > now_ns) return false;
        calc_pull_ = 0;
        release_seen_ = false;
        BitDone(at);
        return true;
      }
      if (give_up_at > now_ns) return false;
      GiveUp(give_up_at);
      return true;
    }
    case Phase::kOffered: {
      // Sending: the PC acknowledges on the other line; then release ours.
      if ((pc_pull_ & (line_ ^ kBothLines)) != 0) {
        const std::int64_t at = ReactAt();
        if (at > now_ns) return false;
        calc_pull_ = 0;
        Enter(Phase::kReleased, at);
        return true;
      }
      if (give_up_at > now_ns) return false;
      GiveUp(give_up_at);
      return true;
    }
    case Phase::kReleased: {
      if ((pc_pull_ & (line_ ^ kBothLines)) == 0) {
        BitDone(std::max(pc_change_ns_, phase_since_ns_));
        return true;
      }
      if (give_up_at > now_ns) return false;
      GiveUp(give_up_at);
      return true;
    }
  }
  return false;
}

}  // namespace vcalc
