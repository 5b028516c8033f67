#include "machine/event_queue.h"

#include <limits>
#include <utility>

namespace machine {

void EventQueue::Schedule(std::int64_t at_ns, Callback callback) {
  events_.push(Event{at_ns, next_order_++, std::move(callback)});
}

void EventQueue::RunDue(std::int64_t now_ns) {
  while (!events_.empty() && events_.top().at_ns <= now_ns) {
    Callback callback = events_.top().callback;
    events_.pop();
    callback();
  }
}

std::int64_t EventQueue::NextDueNs() const {
  return events_.empty() ? std::numeric_limits<std::int64_t>::max() : events_.top().at_ns;
}

}  // namespace machine
