// The GraphLink end of the virtual TI-86: a serial line at 9600 baud, 8 data
// bits, no parity, 1 stop bit between a COM port's UART and the same link
// engine the two-wire end drives. The cable draws its power from DTR or RTS.
#pragma once

#include <cstdint>

#include "machine/serial_line.h"
#include "vcalc/link_engine.h"

namespace vcalc {

class GraphLinkEnd final : public machine::SerialLine {
 public:
  // The engine must outlive the end.
  explicit GraphLinkEnd(LinkEngine& engine) : engine_(engine) {}

  bool powered() const { return dtr_ || rts_; }
  // Characters from the PC in another format than 9600 8N1: the cable cannot
  // make sense of them, so they never reach the calculator.
  std::uint64_t garbled_chars() const { return garbled_chars_; }

  void Connect(machine::SerialPortEnd* port) override;
  void TransmitChar(std::uint8_t value, const machine::SerialFormat& format) override;
  void SetModemControl(bool dtr, bool rts) override;

 private:
  bool Live() const { return port_ != nullptr && powered(); }
  // Starts the calculator's next byte towards the PC when the line is free.
  void StopWithinByte();
  // follows_last: the character goes right after the one just finished.
  void Pump(bool follows_last = false);
  void FinishChar();
  // Keeps the deadline timer at the engine's own deadline while it waits.
  void ArmDeadline();
  void OnDeadline();
  void Drop();

  LinkEngine& engine_;
  machine::SerialPortEnd* port_ = nullptr;
  machine::Clock* clock_ = nullptr;  // kept for a drop after unplugging
  bool dtr_ = false;
  bool rts_ = false;
  bool sending_ = false;
  std::uint8_t char_value_ = 0;  // the character on its way to the PC
  std::int64_t char_end_ns_ = 0;  // when its stop bit ends
  std::int64_t char_moved_ = 0;  // the engine's count when it left
  std::uint64_t garbled_chars_ = 0;
  machine::Timer char_timer_{[this] { FinishChar(); }};
  machine::Timer deadline_timer_{[this] { OnDeadline(); }};
};

}  // namespace vcalc
