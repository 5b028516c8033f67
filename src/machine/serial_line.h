// What stands behind a COM port's UART: the far end of a serial line (a
// GraphLink cable to the virtual TI-86, a host tty, or nothing). Characters
// cross whole, and each side paces what it sends itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "machine/clock.h"
#include "machine/event_queue.h"

namespace machine {

// A UART's character format: the divisor (115200 / divisor baud, 0 meaning
// 65536) and LCR bits 0..5 (length, stop bits, parity).
struct SerialFormat {
  std::uint16_t divisor = 12;
  std::uint8_t line_control = 0x03;
  bool operator==(const SerialFormat&) const = default;
};

inline constexpr SerialFormat kFormat9600_8N1{12, 0x03};

// Time one character takes on the wire: start bit, data bits, parity bit and
// stop bits (1, 2, or 1.5 with five data bits), at 115200 / divisor baud.
constexpr std::int64_t CharTimeNs(const SerialFormat& format) {
  const int data_bits = 5 + (format.line_control & 0x03);
  const int parity_bits = (format.line_control & 0x08) != 0 ? 1 : 0;
  int stop_half_bits = 2;
  if ((format.line_control & 0x04) != 0) stop_half_bits = data_bits == 5 ? 3 : 4;
  const std::int64_t half_bits = 2 * (1 + data_bits + parity_bits) + stop_half_bits;
  const std::int64_t divisor = format.divisor == 0 ? 65536 : format.divisor;
  return half_bits * divisor * 1'000'000'000 / (2 * 115'200);
}

// The UART's side of the line, as the far end sees it.
class SerialPortEnd {
 public:
  virtual ~SerialPortEnd() = default;
  // A whole character has arrived at the receiver (its stop bit has ended).
  virtual void ReceiveChar(std::uint8_t value) = 0;
  // The far end changed what ModemInputs reports.
  virtual void ModemInputsChanged() = 0;
  // Whether a character handed over now would be kept without overrunning
  // one not yet read: for a far end that delivers as fast as it may.
  virtual bool ReceiverFree() const { return true; }
  // The machine's time, for a far end that paces its own characters.
  virtual Clock& clock() = 0;
  virtual EventQueue& events() = 0;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Plugged into a UART; nullptr when unplugged.
  virtual void Connect(SerialPortEnd* port) = 0;
  // The UART has shifted out a whole character in this format.
  virtual void TransmitChar(std::uint8_t value, const SerialFormat& format) = 0;
  // The UART's DTR and RTS outputs (true = asserted).
  virtual void SetModemControl(bool dtr, bool rts) {
    (void)dtr;
    (void)rts;
  }
  // The program has read a character from the UART: a line holding more
  // than the wire brought in one character time may hand the next one over.
  virtual void CharTaken() {}
  // CTS, DSR, RI and DCD in the places of MSR bits 4..7; 0 when none is driven.
  virtual std::uint8_t ModemInputs() { return 0; }
  // How long the UART takes to pass one character on to this line: its time on
  // the wire, unless the line is no UART wire and takes characters at once.
  virtual std::int64_t ShiftTimeNs(const SerialFormat& format) const { return CharTimeNs(format); }
};

// Nothing plugged in: characters sent vanish and none arrive.
class NoSerialLine final : public SerialLine {
 public:
  void Connect(SerialPortEnd*) override {}
  void TransmitChar(std::uint8_t, const SerialFormat&) override {}
};

// A far end for tests: sends what it is given back to back at its own
// format's pace, and records every character the UART sends it.
class ScriptedSerialLine final : public SerialLine {
 public:
  struct Char {
    std::uint8_t value;
    SerialFormat format;
    std::int64_t at_ns;
  };

  explicit ScriptedSerialLine(SerialFormat format = kFormat9600_8N1) : format_(format) {}

  // Each byte arrives one character time after the previous one has; the
  // first one character time from now. Nothing arrives while unplugged, and
  // what was under way when the line is unplugged is lost.
  void Send(const std::vector<std::uint8_t>& bytes) {
    if (port_ == nullptr) return;
    for (std::uint8_t value : bytes) {
      free_at_ns_ = std::max(free_at_ns_, port_->clock().NowNs()) + CharTimeNs(format_);
      on_way_.push_back({value, free_at_ns_});
    }
    if (!arrival_.armed()) arrival_.ArmAt(port_->events(), on_way_.front().second);
  }
  const std::vector<Char>& received() const { return received_; }
  std::vector<std::uint8_t> received_bytes() const {
    std::vector<std::uint8_t> bytes;
    for (const Char& c : received_) bytes.push_back(c.value);
    return bytes;
  }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  void set_modem_inputs(std::uint8_t bits) {
    inputs_ = bits;
    if (port_ != nullptr) port_->ModemInputsChanged();
  }

  void Connect(SerialPortEnd* port) override {
    port_ = port;
    arrival_.Cancel();
    on_way_.clear();
  }
  void TransmitChar(std::uint8_t value, const SerialFormat& format) override {
    received_.push_back(Char{value, format, port_ != nullptr ? port_->clock().NowNs() : 0});
  }
  void SetModemControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  std::uint8_t ModemInputs() override { return inputs_; }

 private:
  SerialFormat format_;
  SerialPortEnd* port_ = nullptr;
  std::int64_t free_at_ns_ = 0;
  std::vector<Char> received_;
  bool dtr_ = false;
  bool rts_ = false;
  std::uint8_t inputs_ = 0;
  void Arrive() {
    const std::uint8_t value = on_way_.front().first;
    on_way_.pop_front();
    if (!on_way_.empty()) arrival_.ArmAt(port_->events(), on_way_.front().second);
    port_->ReceiveChar(value);
  }
  std::deque<std::pair<std::uint8_t, std::int64_t>> on_way_;  // value, arrival
  Timer arrival_{[this] { Arrive(); }};
};

}  // namespace machine
