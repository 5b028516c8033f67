// Line peers for the two-wire cable tests: a responsive far end that takes and
// offers whole bytes at zero latency, and a scripted one that answers status
// reads from a list. Both record what the PC writes to the data register.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/clock.h"
#include "machine/parallel_port.h"

namespace port_test {

// Status bits that are not link lines; peers set them so the PC's masking is
// exercised.
inline constexpr std::uint8_t kNoiseBits = 0xC7;

// The far end of the cable, acting on every edge the PC makes: it acknowledges
// the PC's bits and assembles them into bytes, and offers its own queued bytes
// bit by bit. Its lines and the PC's are wired together (either end pulls low).
class TwoWirePeer final : public machine::ParallelLines {
 public:
  struct Options {
    // Stays silent (offers nothing, acknowledges nothing) until this time.
    std::int64_t silent_until_ns = 0;
    // Acknowledges the first bit and then holds its line low for ever.
    bool never_release = false;
  };

  TwoWirePeer(const machine::Clock& clock, Options options) : clock_(clock), options_(options) {}
  explicit TwoWirePeer(const machine::Clock& clock) : TwoWirePeer(clock, Options{}) {}

  void Offer(const std::vector<std::uint8_t>& bytes) {
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::uint8_t>& received() const { return received_; }
  const std::vector<std::uint8_t>& data_writes() const { return data_writes_; }
  std::size_t bytes_left() const { return outgoing_.size(); }
  int status_reads() const { return status_reads_; }
  void clear_writes() { data_writes_.clear(); }
  // Keeps the data writes from growing in long transfers.
  void set_record_writes(bool record) { record_writes_ = record; }

  void WriteData(std::uint8_t value) override {
    if (record_writes_) data_writes_.push_back(value);
    pc_data_ = value;
    Settle();
  }

  std::uint8_t ReadStatus() override {
    ++status_reads_;
    Settle();
    const bool line0 = (pc_data_ & 1) != 0 && !pull0_;
    const bool line1 = (pc_data_ & 2) != 0 && !pull1_;
    return static_cast<std::uint8_t>(kNoiseBits | (line0 ? 0x20 : 0) | (line1 ? 0x10 : 0));
  }

 private:
  enum class State { kIdle, kAcking, kOffering, kAwaitingRelease, kStuck };

  void Settle() {
    if (clock_.NowNs() < options_.silent_until_ns) return;
    for (int guard = 0; guard < 4 && Step(); ++guard) {
    }
  }

  // One transition; true when the state changed.
  bool Step() {
    const bool pc0_released = (pc_data_ & 1) != 0;
    const bool pc1_released = (pc_data_ & 2) != 0;
    switch (state_) {
      case State::kIdle:
        if (!pc0_released && pc1_released) {
          Acknowledge(1);
        } else if (pc0_released && !pc1_released) {
          Acknowledge(0);
        } else if (pc0_released && pc1_released && !outgoing_.empty()) {
          offered_bit_ = (outgoing_.front() >> out_bit_) & 1;
          (offered_bit_ ? pull0_ : pull1_) = true;
          state_ = State::kOffering;
        } else {
          return false;
        }
        return true;
      case State::kAcking:
        if (!(pc0_released && pc1_released)) return false;
        if (options_.never_release) {
          state_ = State::kStuck;
          return true;
        }
        pull0_ = pull1_ = false;
        TakeBit();
        state_ = State::kIdle;
        return true;
      case State::kOffering: {
        // The PC answers a 1 on line 1 and a 0 on line 0.
        const bool answered = offered_bit_ ? !pc1_released : !pc0_released;
        if (!answered) return false;
        if (options_.never_release) {
          state_ = State::kStuck;
          return true;
        }
        pull0_ = pull1_ = false;
        state_ = State::kAwaitingRelease;
        return true;
      }
      case State::kAwaitingRelease:
        if (!(pc0_released && pc1_released)) return false;
        if (++out_bit_ == 8) {
          out_bit_ = 0;
          outgoing_.pop_front();
        }
        state_ = State::kIdle;
        return true;
      case State::kStuck:
        return false;
    }
    return false;
  }

  void Acknowledge(int bit) {
    in_value_ = bit;
    (bit ? pull1_ : pull0_) = true;
    state_ = State::kAcking;
  }

  void TakeBit() {
    in_byte_ = static_cast<std::uint8_t>(in_byte_ | (in_value_ << in_bit_));
    if (++in_bit_ == 8) {
      received_.push_back(in_byte_);
      in_byte_ = 0;
      in_bit_ = 0;
    }
  }

  const machine::Clock& clock_;
  Options options_;
  State state_ = State::kIdle;
  std::uint8_t pc_data_ = 3;
  bool pull0_ = false;
  bool pull1_ = false;
  int in_value_ = 0;
  int in_bit_ = 0;
  std::uint8_t in_byte_ = 0;
  int offered_bit_ = 0;
  int out_bit_ = 0;
  std::deque<std::uint8_t> outgoing_;
  std::vector<std::uint8_t> received_;
  std::vector<std::uint8_t> data_writes_;
  bool record_writes_ = true;
  int status_reads_ = 0;
};

// Answers status reads from a script: each step shows its status until the PC
// writes the step's trigger value to the data register; the last step stays.
class ScriptedLines final : public machine::ParallelLines {
 public:
  struct Step {
    std::uint8_t status;
    std::uint8_t advance_on_write;
  };

  explicit ScriptedLines(std::vector<Step> steps) : steps_(std::move(steps)) {}

  const std::vector<std::uint8_t>& data_writes() const { return data_writes_; }
  void clear_writes() { data_writes_.clear(); }

  void WriteData(std::uint8_t value) override {
    data_writes_.push_back(value);
    if (step_ + 1 < steps_.size() && value == steps_[step_].advance_on_write) ++step_;
  }
  std::uint8_t ReadStatus() override {
    return static_cast<std::uint8_t>(kNoiseBits | steps_[step_].status);
  }

 private:
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  std::vector<std::uint8_t> data_writes_;
};

}  // namespace port_test
