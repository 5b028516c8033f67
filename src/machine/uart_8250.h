// The 8250/16450 UART of a COM port: the registers a driver uses, characters
// timed by the divisor and line settings, MCR loop-back, and the interrupt line
// gated by OUT2. A 16550 variant adds the FIFOs that other software may leave
// enabled. Behind it sits a SerialLine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/io_bus.h"
#include "machine/pic.h"
#include "machine/serial_line.h"
#include "platform/uart_registers.h"

namespace machine {

namespace uart_reg = ::uart::reg;
namespace ier = ::uart::ier;
namespace iir = ::uart::iir;
namespace lcr = ::uart::lcr;
namespace mcr = ::uart::mcr;
namespace lsr = ::uart::lsr;

// Several UARTs may share one interrupt line (COM2 to COM4 all use line 3);
// the line is high while any of them drives it high.
class IrqWiredOr {
 public:
  explicit IrqWiredOr(Pic8259& pic) : pic_(pic) {}
  // source: 0..31, one per device on the line.
  void Drive(int line, int source, bool high);

 private:
  Pic8259& pic_;
  std::array<std::uint32_t, 8> high_sources_{};
};

class Uart8250 final : public IoDevice, public SerialPortEnd {
 public:
  enum class Model { k8250, k16550 };
  using IrqOutput = std::function<void(bool high)>;

  Uart8250(std::uint16_t base, Clock& clock, EventQueue& events, IrqOutput irq,
           Model model = Model::k8250);
  ~Uart8250() override;
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  std::uint16_t base() const { return base_; }
  // The line behind the UART, not owned; nullptr for nothing.
  void Plug(SerialLine* line);
  SerialLine* line() const { return line_; }

  // What a test may look at without the side effects of a register read.
  std::uint16_t divisor() const { return divisor_; }
  std::uint8_t line_control() const { return lcr_; }
  std::uint8_t interrupt_enable() const { return ier_; }
  std::uint8_t modem_control() const { return mcr_; }
  SerialFormat format() const {
    return SerialFormat{divisor_, static_cast<std::uint8_t>(lcr_ & lcr::kFormatBits)};
  }
  std::int64_t char_time_ns() const { return CharTimeNs(format()); }
  bool irq_level() const { return irq_level_; }
  bool fifos_enabled() const { return fifo_enabled_; }
  // Characters shifted out so far, to the line or looped back.
  std::uint64_t chars_sent() const { return chars_sent_; }

  // IoDevice
  std::uint8_t Read(std::uint16_t addr) override;
  void Write(std::uint16_t addr, std::uint8_t value) override;

  // SerialPortEnd
  void ReceiveChar(std::uint8_t value) override;
  void ModemInputsChanged() override;
  bool ReceiverFree() const override { return receive_.size() < HoldingCapacity(); }
  Clock& clock() override { return clock_; }
  EventQueue& events() override { return events_; }

 private:
  static constexpr std::size_t kFifoSize = 16;

  bool Loopback() const { return (mcr_ & mcr::kLoopback) != 0; }
  std::size_t HoldingCapacity() const { return fifo_enabled_ ? kFifoSize : 1; }
  // The interrupt the IIR reports now, by priority: line status, received
  // data (or character time-out), transmitter empty, modem status.
  std::uint8_t PendingInterrupt() const;
  // The one place that turns the state into the level of the interrupt line.
  void UpdateIrq();

  void WriteFifoControl(std::uint8_t value);
  void WriteModemControl(std::uint8_t value);
  void StoreReceived(std::uint8_t value);
  void StartShift();
  void FinishShift();
  // Restarts the 16550's character time-out.
  void NoteReceiverActivity();
  void CharTimeoutDue();
  std::uint8_t ModemInputBits() const;
  void RefreshModemStatus();
  void TellLineModemControl();

  std::uint16_t base_;
  Clock& clock_;
  EventQueue& events_;
  IrqOutput irq_;
  Model model_;
  SerialLine* line_ = nullptr;

  std::uint16_t divisor_ = 96;  // 1200 baud, as the BIOS might leave it
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0x03;
  std::uint8_t mcr_ = 0;
  std::uint8_t lsr_errors_ = 0;
  std::uint8_t msr_ = 0;  // inputs in bits 4..7, their changes in bits 0..3
  std::uint8_t scratch_ = 0;
  std::uint8_t last_received_ = 0;
  int line_outputs_ = -1;  // DTR and RTS as the line last heard them

  std::deque<std::uint8_t> receive_;  // RBR, or the receive FIFO
  std::deque<std::uint8_t> holding_;  // THR, or the transmit FIFO
  bool shifting_ = false;
  std::uint8_t shift_value_ = 0;
  std::uint64_t chars_sent_ = 0;
  bool thre_pending_ = false;

  bool fifo_enabled_ = false;
  std::size_t fifo_trigger_ = 1;
  bool timeout_pending_ = false;

  bool irq_level_ = false;
  Timer shift_timer_{[this] { FinishShift(); }};
  Timer timeout_timer_{[this] { CharTimeoutDue(); }};
};

}  // namespace machine
