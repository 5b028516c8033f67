#include "machine/event_queue.h"

#include <limits>

namespace machine {

EventQueue::Ticket EventQueue::Schedule(std::int64_t at_ns, Callback callback, Wake wake) {
  const Ticket ticket{at_ns, next_order_++};
  events_.emplace(ticket, Event{std::move(callback), wake});
  return ticket;
}

bool EventQueue::Cancel(const Ticket& ticket) { return events_.erase(ticket) != 0; }

int EventQueue::RunDue(std::int64_t now_ns) {
  int ran = 0;
  while (!events_.empty() && events_.begin()->first.first <= now_ns) {
    // Out of the queue before it runs: it may schedule or cancel others.
    auto node = events_.extract(events_.begin());
    ++ran;
    node.mapped().callback();
  }
  return ran;
}

std::int64_t EventQueue::NextDueNs() const {
  return events_.empty() ? std::numeric_limits<std::int64_t>::max() : events_.begin()->first.first;
}

// The events that need not wake are a device's occasional look, a few at most.
std::int64_t EventQueue::NextWakeNs() const {
  for (const auto& [ticket, event] : events_) {
    if (event.wake == Wake::kOnTime) return ticket.first;
  }
  return std::numeric_limits<std::int64_t>::max();
}

void Timer::ArmAt(EventQueue& events, std::int64_t at_ns, Wake wake) {
  Cancel();
  events_ = &events;
  ticket_ = events.Schedule(
      at_ns,
      [this] {
        events_ = nullptr;
        on_due_();
      },
      wake);
}

void Timer::Cancel() {
  if (events_ == nullptr) return;
  events_->Cancel(ticket_);
  events_ = nullptr;
}

}  // namespace machine
