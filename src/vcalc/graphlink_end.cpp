#include "vcalc/graphlink_end.h"

#include "machine/clock.h"
#include "machine/event_queue.h"

namespace vcalc {

void GraphLinkEnd::Connect(machine::SerialPortEnd* port) {
  if (port == nullptr) Drop();
  char_timer_.Cancel();
  deadline_timer_.Cancel();
  port_ = port;
  sending_ = false;
  if (port_ != nullptr) clock_ = &port_->clock();
}

void GraphLinkEnd::SetModemControl(bool dtr, bool rts) {
  const bool was_powered = powered();
  dtr_ = dtr;
  rts_ = rts;
  if (was_powered && !powered()) Drop();
}

// Without power or a port the cable passes nothing: the reply under way is
// lost, as when the PC stops listening on the two-wire cable.
void GraphLinkEnd::Drop() {
  if (clock_ != nullptr && engine_.HasOutput()) engine_.OutputFailed(clock_->NowNs());
}

void GraphLinkEnd::TransmitChar(std::uint8_t value, const machine::SerialFormat& format) {
  if (!Live()) return;
  if (format != machine::kFormat9600_8N1) {
    ++garbled_chars_;
    return;
  }
  const std::int64_t now = port_->clock().NowNs();
  engine_.Poll(now);
  StopWithinByte();
  if (engine_.Silent()) return;
  engine_.ByteArrived(value, now);
  Pump();
  ArmDeadline();
}

void GraphLinkEnd::StopWithinByte() {
  // Characters cross whole: a stop planned inside a byte happens before it.
  if (engine_.BitsBeforeStop() >= 0) engine_.StopNow();
}

void GraphLinkEnd::Pump() {
  if (sending_ || !Live()) return;
  StopWithinByte();
  if (engine_.Silent() || !engine_.HasOutput()) return;
  sending_ = true;
  // The character leaves the cable whole even if the engine gives the reply
  // up meanwhile; whether it still counts as taken is settled at its end.
  char_value_ = engine_.PeekOutput();
  char_moved_ = engine_.bytes_moved();
  char_timer_.ArmAt(port_->events(),
                    port_->clock().NowNs() + machine::CharTimeNs(machine::kFormat9600_8N1));
}

void GraphLinkEnd::FinishChar() {
  sending_ = false;
  const std::int64_t now = port_->clock().NowNs();
  if (!powered()) {
    Drop();
    return;
  }
  port_->ReceiveChar(char_value_);
  // A byte from the PC in the meantime has made the engine drop this reply.
  if (engine_.bytes_moved() == char_moved_ && engine_.HasOutput()) engine_.OutputTaken(now);
  Pump();
  ArmDeadline();
}

void GraphLinkEnd::ArmDeadline() {
  if (port_ == nullptr) return;
  const std::int64_t deadline = engine_.DeadlineNs();
  if (deadline == kNoDeadline) return;
  // Armed for an earlier time, it re-arms when it runs.
  if (deadline_timer_.armed() && deadline_timer_.due_ns() <= deadline) return;
  deadline_timer_.ArmAt(port_->events(), deadline);
}

void GraphLinkEnd::OnDeadline() {
  engine_.Poll(port_->clock().NowNs());
  Pump();
  ArmDeadline();
}

}  // namespace vcalc
