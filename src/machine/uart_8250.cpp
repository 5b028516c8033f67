/*
 * Emulates a serial port chip as register reads and writes plus two timers. A byte written to the
 * data register waits in holding_, moves to the shifter and reaches the line, or the chip's own
 * receiver in loop-back, when shift_timer_ fires. Arriving bytes wait in receive_ until they are
 * read. Whatever changes a status bit, a queue or an enable bit ends in UpdateIrq, which derives
 * the interrupt level afresh from that state.
 */
#include "machine/uart_8250.h"

#include <utility>

namespace machine {

// Each source owns one bit of the line's mask. With sources 0 and 2 high the mask is 5; when
// source 0 drops it is 4, so the line stays high. line must be 0..7, as it indexes the array
// unchecked.
void IrqWiredOr::Drive(int line, int source, bool high) {
  std::uint32_t& sources = high_sources_[static_cast<std::size_t>(line)];
  const std::uint32_t bit = 1u << source;
  sources = high ? (sources | bit) : (sources & ~bit);
  pic_.SetLine(line, sources != 0);
}

Uart8250::Uart8250(std::uint16_t base, Clock& clock, EventQueue& events, IrqOutput irq, Model model)
    : base_(base), clock_(clock), events_(events), irq_(std::move(irq)), model_(model) {}

Uart8250::~Uart8250() = default;

void Uart8250::Plug(SerialLine* line) {
  if (line_ != nullptr) line_->Connect(nullptr);
  line_ = line;
  // -1 matches no DTR/RTS combination, so a newly plugged line is told the outputs even if they
  // equal what the previous line last heard.
  line_outputs_ = -1;
  if (line_ != nullptr) {
    line_->Connect(this);
    TellLineModemControl();
  }
  RefreshModemStatus();
}

std::uint8_t Uart8250::Read(std::uint16_t addr) {
  const bool latch = (lcr_ & lcr::kDivisorLatch) != 0;
  // An address below base_ wraps to a large offset and ends in the default case.
  switch (static_cast<std::uint16_t>(addr - base_)) {
    case uart_reg::kData: {
      if (latch) return static_cast<std::uint8_t>(divisor_ & 0xFF);
      const bool had_char = !receive_.empty();
      if (had_char) {
        last_received_ = receive_.front();
        receive_.pop_front();
      }
      NoteReceiverActivity();
      UpdateIrq();
      // Called after the character is popped, so a line that hands over its next one from inside
      // this call finds room for it. With nothing waiting, a read repeats the last character and
      // the line is not told.
      if (had_char && line_ != nullptr && !Loopback()) line_->CharTaken();
      return last_received_;
    }
    case uart_reg::kIer:
      return latch ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case uart_reg::kIir: {
      const std::uint8_t id = PendingInterrupt();
      // Reading the IIR that reports it is what acknowledges a transmitter-empty
      // interrupt.
      if (id == iir::kTransmitterEmpty) {
        thre_pending_ = false;
        UpdateIrq();
      }
      return static_cast<std::uint8_t>(id | (fifo_enabled_ ? iir::kFifosEnabled : 0));
    }
    case uart_reg::kLcr:
      return lcr_;
    case uart_reg::kMcr:
      return mcr_;
    case uart_reg::kLsr: {
      std::uint8_t value = lsr_errors_;
      if (!receive_.empty()) value |= lsr::kDataReady;
      if (holding_.empty()) value |= lsr::kThrEmpty;
      if (holding_.empty() && !shifting_) value |= lsr::kTransmitterIdle;
      // Errors last until the LSR is read; clearing them also withdraws a line status interrupt.
      lsr_errors_ = 0;
      UpdateIrq();
      return value;
    }
    case uart_reg::kMsr: {
      const std::uint8_t value = msr_;
      // Reading drops the change bits but keeps the input levels, which the next comparison in
      // RefreshModemStatus needs.
      msr_ &= 0xF0;
      UpdateIrq();
      return value;
    }
    case uart_reg::kScratch:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart8250::Write(std::uint16_t addr, std::uint8_t value) {
  const bool latch = (lcr_ & lcr::kDivisorLatch) != 0;
  switch (static_cast<std::uint16_t>(addr - base_)) {
    case uart_reg::kData:
      if (latch) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      // A byte written to a full transmit FIFO is lost; the ones already queued stay.
      if (holding_.size() < HoldingCapacity()) {
        holding_.push_back(value);
      } else if (!fifo_enabled_) {
        holding_.back() = value;  // an unsent THR is overwritten
      }
      // Cleared before StartShift, which sets it again when it empties holding_. On an idle
      // transmitter without FIFOs, one write therefore raises a fresh transmitter-empty interrupt
      // at once.
      thre_pending_ = false;
      if (!shifting_) StartShift();
      UpdateIrq();
      return;
    case uart_reg::kIer: {
      if (latch) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      const std::uint8_t old = ier_;
      ier_ = value & 0x0F;
      // Enabling the transmitter-empty interrupt while the THR is empty raises
      // it at once; drivers toggle the bit to get a fresh one.
      if ((old & ier::kTransmitterEmpty) == 0 && (ier_ & ier::kTransmitterEmpty) != 0 &&
          holding_.empty()) {
        thre_pending_ = true;
      }
      UpdateIrq();
      return;
    }
    case uart_reg::kIir:
      // Only this path can enable the FIFOs, so a k8250 keeps a capacity of one character each
      // way.
      if (model_ == Model::k16550) WriteFifoControl(value);
      return;
    case uart_reg::kLcr:
      lcr_ = value;
      return;
    case uart_reg::kMcr:
      WriteModemControl(value);
      return;
    case uart_reg::kScratch:
      scratch_ = value;
      return;
    default:
      return;  // LSR and MSR are read-only
  }
}

void Uart8250::ReceiveChar(std::uint8_t value) {
  // In loop-back the receiver hears only the transmitter.
  if (Loopback()) return;
  StoreReceived(value);
}

void Uart8250::ModemInputsChanged() { RefreshModemStatus(); }

std::uint8_t Uart8250::PendingInterrupt() const {
  if ((ier_ & ier::kLineStatus) != 0 && lsr_errors_ != 0) return iir::kLineStatus;
  if ((ier_ & ier::kReceivedData) != 0) {
    if (fifo_enabled_) {
      // Reading the FIFO below the trigger level withdraws this interrupt even though characters
      // remain; the time-out reports those.
      if (receive_.size() >= fifo_trigger_) return iir::kReceivedData;
      if (timeout_pending_) return iir::kCharTimeout;
    } else if (!receive_.empty()) {
      return iir::kReceivedData;
    }
  }
  if ((ier_ & ier::kTransmitterEmpty) != 0 && thre_pending_) return iir::kTransmitterEmpty;
  if ((ier_ & ier::kModemStatus) != 0 && (msr_ & 0x0F) != 0) return iir::kModemStatus;
  return iir::kNonePending;
}

void Uart8250::UpdateIrq() {
  // On a PC the OUT2 pin enables the UART's interrupt driver; in loop-back the
  // pin is forced inactive, so nothing reaches the controller.
  const bool level =
      !Loopback() && (mcr_ & mcr::kOut2) != 0 && PendingInterrupt() != iir::kNonePending;
  if (level == irq_level_) return;
  // Stored before the callback runs, so a register access made from inside it compares with the
  // new level. The callback hears changes only, not repeats.
  irq_level_ = level;
  if (irq_) irq_(level);
}

void Uart8250::WriteFifoControl(std::uint8_t value) {
  const bool enable = (value & 0x01) != 0;
  const bool had_holding = !holding_.empty();
  // Switching modes empties both queues, so neither can hold more than the new mode's capacity.
  if (enable != fifo_enabled_) {
    receive_.clear();
    holding_.clear();
    fifo_enabled_ = enable;
  }
  if (enable) {
    if ((value & 0x02) != 0) receive_.clear();
    if ((value & 0x04) != 0) holding_.clear();
    static constexpr std::array<std::size_t, 4> kTriggers{1, 4, 8, 14};
    // The top two bits choose the level: 0x87 >> 6 is 2, giving a trigger of 8 characters.
    fifo_trigger_ = kTriggers[value >> 6];
  }
  // Throwing away unsent bytes empties the transmitter's queue just as sending them would, so it
  // raises the same interrupt.
  if (had_holding && holding_.empty()) thre_pending_ = true;
  timeout_pending_ = false;
  NoteReceiverActivity();
  UpdateIrq();
}

void Uart8250::WriteModemControl(std::uint8_t value) {
  // The three high bits are not kept and read back as 0.
  mcr_ = value & 0x1F;
  TellLineModemControl();
  RefreshModemStatus();
  UpdateIrq();
}

void Uart8250::TellLineModemControl() {
  if (line_ == nullptr) return;
  // In loop-back the modem outputs are held inactive.
  const bool dtr = !Loopback() && (mcr_ & mcr::kDtr) != 0;
  const bool rts = !Loopback() && (mcr_ & mcr::kRts) != 0;
  const int outputs = (dtr ? 1 : 0) | (rts ? 2 : 0);
  // The line hears only real changes; rewriting the MCR with the same DTR and RTS is silent.
  if (outputs == line_outputs_) return;
  line_outputs_ = outputs;
  line_->SetModemControl(dtr, rts);
}

void Uart8250::StoreReceived(std::uint8_t value) {
  if (receive_.size() < HoldingCapacity()) {
    receive_.push_back(value);
  } else {
    lsr_errors_ |= lsr::kOverrun;
    // The 8250 overwrites its one unread character; a full FIFO loses the new one.
    if (!fifo_enabled_) receive_.back() = value;
  }
  NoteReceiverActivity();
  UpdateIrq();
}

// Needs a non-empty holding_ and an idle shifter. The queue's place is free as soon as the
// character moves to the shifter, so a driver can queue the next one while this one is still on
// the wire.
void Uart8250::StartShift() {
  shift_value_ = holding_.front();
  holding_.pop_front();
  shifting_ = true;
  if (holding_.empty()) thre_pending_ = true;
  const std::int64_t shift_ns =
      line_ != nullptr && !Loopback() ? line_->ShiftTimeNs(format()) : char_time_ns();
  // At the default divisor 96 with 8 data bits, no parity and 1 stop bit, CharTimeNs gives 20 half
  // bits * 96 * 10^9 / 230400 = 8333333 ns.
  shift_timer_.ArmAt(events_, clock_.NowNs() + shift_ns);
}

void Uart8250::FinishShift() {
  shifting_ = false;
  ++chars_sent_;
  if (Loopback()) {
    StoreReceived(shift_value_);
  } else if (line_ != nullptr) {
    line_->TransmitChar(shift_value_, format());
  }
  // Delivering the character can lead back into Write, which may already have started the next
  // shift; a second start would overwrite shift_value_ and lose a character.
  if (!shifting_ && !holding_.empty()) StartShift();
  UpdateIrq();
}

void Uart8250::NoteReceiverActivity() {
  timeout_pending_ = false;
  timeout_timer_.Cancel();
  // An empty FIFO leaves the timer off, so a time-out is reported only for characters that wait.
  if (!fifo_enabled_ || receive_.empty()) return;
  // A 16550 reports a character time-out when characters wait below the
  // trigger level and nothing has moved for four character times.
  timeout_timer_.ArmAt(events_, clock_.NowNs() + 4 * char_time_ns());
}

void Uart8250::CharTimeoutDue() {
  if (!fifo_enabled_ || receive_.empty()) return;
  // Stays set until a character is stored or read or the FIFO control register is written.
  timeout_pending_ = true;
  UpdateIrq();
}

std::uint8_t Uart8250::ModemInputBits() const {
  if (Loopback()) {
    // RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
    return static_cast<std::uint8_t>(((mcr_ & mcr::kRts) << 3) | ((mcr_ & mcr::kDtr) << 5) |
                                     ((mcr_ & mcr::kOut1) << 4) | ((mcr_ & mcr::kOut2) << 4));
  }
  return line_ != nullptr ? static_cast<std::uint8_t>(line_->ModemInputs() & 0xF0) : 0;
}

void Uart8250::RefreshModemStatus() {
  const std::uint8_t now = ModemInputBits();
  const std::uint8_t before = msr_ & 0xF0;
  const std::uint8_t changed = now ^ before;
  // Changes not yet read are kept and new ones added. If the inputs go from 0x40 to 0x10, bit 0
  // marks CTS and bit 2 the end of RI, so msr_ becomes 0x15.
  std::uint8_t deltas = msr_ & 0x0F;
  if ((changed & 0x10) != 0) deltas |= 0x01;
  if ((changed & 0x20) != 0) deltas |= 0x02;
  if ((before & 0x40) != 0 && (now & 0x40) == 0) deltas |= 0x04;  // trailing edge of RI
  if ((changed & 0x80) != 0) deltas |= 0x08;
  msr_ = static_cast<std::uint8_t>(now | deltas);
  UpdateIrq();
}

}  // namespace machine
