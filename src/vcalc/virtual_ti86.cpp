#include "vcalc/virtual_ti86.h"

#include "vcalc/two_wire_end.h"

namespace vcalc {

VirtualTi86::VirtualTi86(machine::Clock& clock) : clock_(clock), engine_(memory_, wire_log_) {}

std::unique_ptr<machine::ParallelLines> VirtualTi86::TwoWireEnd() {
  return std::make_unique<TwoWireLines>(clock_, engine_, latency_ns_);
}

}  // namespace vcalc
