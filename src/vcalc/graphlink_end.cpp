#include "vcalc/graphlink_end.h"

#include <algorithm>

#include "machine/clock.h"
#include "machine/event_queue.h"

namespace vcalc {
namespace {

// How far a late end catches up at most, in characters.
constexpr std::int64_t kCatchUpChars = 16;

}  // namespace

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

void GraphLinkEnd::Pump(bool follows_last) {
  if (sending_ || !Live()) return;
  StopWithinByte();
  if (engine_.Silent() || !engine_.HasOutput()) return;
  sending_ = true;
  // The character leaves the cable whole even if the engine gives the reply
  // up meanwhile; whether it still counts as taken is settled at its end.
  char_value_ = engine_.PeekOutput();
  char_moved_ = engine_.bytes_moved();
  // A character that follows the last back to back starts where that one
  // ended, so that a late wake-up of this end does not slow the wire; only
  // for a far end that keeps what it is given (a pseudo-terminal), since a
  // UART's unread character would be overrun.
  const std::int64_t now = port_->clock().NowNs();
  const std::int64_t char_ns = machine::CharTimeNs(machine::kFormat9600_8N1);
  std::int64_t start = now;
  if (follows_last && port_->ReceiverFree()) {
    start = std::max(char_end_ns_, now - kCatchUpChars * char_ns);
  }
  char_end_ns_ = start + char_ns;
  char_timer_.ArmAt(port_->events(), char_end_ns_);
}

void GraphLinkEnd::FinishChar() {
  sending_ = false;
  // The character counts when its stop bit ended, however late this end woke.
  const std::int64_t ended = char_end_ns_;
  if (!powered()) {
    Drop();
    return;
  }
  port_->ReceiveChar(char_value_);
  // A byte from the PC in the meantime has made the engine drop this reply.
  if (engine_.bytes_moved() == char_moved_ && engine_.HasOutput()) engine_.OutputTaken(ended);
  Pump(true);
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
