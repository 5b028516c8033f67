// A scripted far end for packets the virtual TI-86 never sends: it answers
// with fixed byte runs, each offered once the PC has sent a given number of
// bytes in all and has started to listen (two status reads without a write
// between them), so it never offers while the PC is still sending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/parallel_port.h"
#include "port/two_wire_peer.h"

namespace calc_test {

class ScriptedCalc final : public machine::ParallelLines {
 public:
  explicit ScriptedCalc(const machine::Clock& clock) : peer_(clock) {}

  // Offers bytes once the PC has sent after_pc_bytes bytes in all.
  void Answer(std::size_t after_pc_bytes, const std::string& bytes) {
    script_.push_back({after_pc_bytes, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }
  const std::vector<std::uint8_t>& received() const { return peer_.received(); }
  std::string ReceivedBytes() const { return {peer_.received().begin(), peer_.received().end()}; }
  // Bytes of the script not yet taken by the PC (or not yet due).
  std::size_t left() const {
    std::size_t count = peer_.bytes_left();
    for (std::size_t i = next_; i < script_.size(); ++i) count += script_[i].bytes.size();
    return count;
  }

  void WriteData(std::uint8_t value) override {
    reads_since_write_ = 0;
    peer_.WriteData(value);
  }
  std::uint8_t ReadStatus() override {
    if (++reads_since_write_ >= 2) Trigger();
    return peer_.ReadStatus();
  }

 private:
  struct Turn {
    std::size_t after;
    std::vector<std::uint8_t> bytes;
  };
  void Trigger() {
    while (next_ < script_.size() && peer_.received().size() >= script_[next_].after &&
           peer_.bytes_left() == 0) {
      peer_.Offer(script_[next_].bytes);
      ++next_;
    }
  }

  port_test::TwoWirePeer peer_;
  std::vector<Turn> script_;
  std::size_t next_ = 0;
  int reads_since_write_ = 0;
};

}  // namespace calc_test
