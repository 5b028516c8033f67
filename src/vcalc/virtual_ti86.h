// The virtual TI-86: memory, state, the link protocol engine, the fault plan
// and the wire log, with the cable ends the emulated PC plugs in. It is the
// demo's calculator and every link test's peer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "machine/clock.h"
#include "machine/parallel_port.h"
#include "vcalc/fault_plan.h"
#include "vcalc/link_engine.h"
#include "vcalc/memory.h"
#include "vcalc/memory_file.h"
#include "vcalc/user_action.h"
#include "vcalc/wire_log.h"

namespace vcalc {

// Latency per edge that gives about 2 KB a second on the two-wire cable.
inline constexpr std::int64_t kRealisticLatencyNs = 30'000;

class VirtualTi86 {
 public:
  explicit VirtualTi86(machine::Clock& clock);
  VirtualTi86(const VirtualTi86&) = delete;
  VirtualTi86& operator=(const VirtualTi86&) = delete;

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  void set_state(State state) { engine_.set_state(state); }
  State state() const { return engine_.state(); }
  // False (and the current plan kept) for a plan that did not parse.
  bool set_fault(const FaultPlan& plan) { return engine_.set_fault(plan); }
  const FaultPlan& fault() const { return engine_.fault(); }
  // The user at its keys (see LinkEngine::set_action).
  void set_action(const UserAction& action) { engine_.set_action(action); }
  // 0 = instant (the default); kRealisticLatencyNs for the real pace.
  void set_latency_ns(std::int64_t per_edge_ns) { latency_ns_ = per_edge_ns; }
  std::int64_t latency_ns() const { return latency_ns_; }
  WireLog& wire_log() { return wire_log_; }
  const WireLog& wire_log() const { return wire_log_; }
  LinkEngine& engine() { return engine_; }
  const LinkEngine& engine() const { return engine_; }
  machine::Clock& clock() { return clock_; }
  bool Idle() const { return engine_.Idle(); }

  // The plug for a parallel port: pc.lpt(1).Plug(calc.TwoWireEnd()). The plug
  // refers to this object, which must outlive the plug's use.
  std::unique_ptr<machine::ParallelLines> TwoWireEnd();

 private:
  machine::Clock& clock_;
  Memory memory_;
  WireLog wire_log_;
  LinkEngine engine_;
  std::int64_t latency_ns_ = 0;
};

// The demo memory: reals A, B and X, a complex Z, a list, a matrix, a string,
// a small program, a picture, xStat and yStat, and a home screen with a few
// lines of text in the calculator's small font.
Memory DemoMemory();

}  // namespace vcalc
