// The far side of a pseudo-terminal standing in for a serial cable, as the
// virtual TI-86's GraphLink end sees a UART, served inside a test in real time.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/serial_line.h"

namespace testing_support {

// The far side of the pseudo-terminal as the GraphLink end sees a UART: what
// the calculator sends goes into the master side, what the program sent comes
// out of it.
class PtyPortEnd final : public machine::SerialPortEnd {
 public:
  explicit PtyPortEnd(int master) : master_(master) {}
  void ReceiveChar(std::uint8_t value) override {
    if (::write(master_, &value, 1) == 1) ++to_program_;
  }
  void ModemInputsChanged() override {}
  machine::Clock& clock() override { return clock_; }
  machine::EventQueue& events() override { return events_; }
  int to_program() const { return to_program_; }

 private:
  int master_;
  machine::RealClock clock_;
  machine::EventQueue events_;
  int to_program_ = 0;
};

}  // namespace testing_support
