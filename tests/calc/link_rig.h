// The calculator-object fixture with a virtual TI-86 on the two-wire cable at
// LPT1 (no latency), a recorder for progress calls, and the conversation on
// the wire as turns ("PC 06 A2 ...\nTI 86 56 ...\n").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calc/calc_rig.h"
#include "vcalc/virtual_ti86.h"

namespace calc_test {

using Progress = std::vector<std::pair<int, int>>;

inline Progress& RecordedProgress() {
  static Progress calls;
  return calls;
}

inline void RecordProgress(std::uint16_t total, std::uint16_t done) {
  RecordedProgress().emplace_back(total, done);
}

// The progress calls a packet of n data bytes makes.
inline Progress ProgressFor(int n) {
  Progress calls = {{n, 0}};
  for (int i = 80; i <= n; i += 79) calls.emplace_back(n, i);
  calls.emplace_back(n, n);
  return calls;
}

inline std::string ProgressText(const Progress& calls) {
  std::string out;
  for (const auto& [total, done] : calls)
    out += "(" + std::to_string(total) + "," + std::to_string(done) + ")";
  return out;
}

inline std::vector<std::uint8_t> Data(std::string_view bytes) {
  return {bytes.begin(), bytes.end()};
}

// 6.28318530718 as a TI-86 real.
inline const std::string kRealTau = Bytes("00 00 FC 62 83 18 53 07 18 00");

class LinkRig : public CalcRig {
 public:
  LinkRig() { Restart(); }
  ~LinkRig() override { pc_.lpt(1).Plug(std::make_unique<machine::NoLines>()); }

  // A new, empty calculator on the cable and a new link object, as at the
  // start of a run.
  void Restart() {
    pc_.lpt(1).Plug(std::make_unique<machine::NoLines>());
    calc_ = std::make_unique<vcalc::VirtualTi86>(pc_.clock());
    calc_->memory().Clear();
    pc_.lpt(1).Plug(calc_->TwoWireEnd());
    ReleaseLines();
    link_ = std::make_unique<Ti86Link>(0);
    RecordedProgress().clear();
    link_->Progress = &RecordProgress;
  }

  vcalc::VirtualTi86& calc() { return *calc_; }
  void Store(std::string name, std::uint8_t type, std::string_view data) {
    ASSERT_TRUE(calc_->memory().Store({std::move(name), type, Data(data)}));
  }
  void Fault(std::string_view plan) {
    ASSERT_TRUE(calc_->set_fault(vcalc::FaultPlan::Parse(plan))) << plan;
  }
  std::string Turns() { return calc_->wire_log().Turns(); }
  std::string FromPc() { return calc_->wire_log().Hex(vcalc::Direction::kFromPc); }
  std::string ToPc() { return calc_->wire_log().Hex(vcalc::Direction::kToPc); }
  void ClearWire() { calc_->wire_log().Clear(); }

  std::unique_ptr<vcalc::VirtualTi86> calc_;
};

}  // namespace calc_test
