// Timed events of the emulated PC: a device schedules a callback at a time, and
// the machine runs every due callback before each platform operation.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace machine {

class EventQueue {
 public:
  using Callback = std::function<void()>;

  void Schedule(std::int64_t at_ns, Callback callback);
  // Runs, in time order, every event due at or before now_ns (also those that
  // running events schedule within that time).
  void RunDue(std::int64_t now_ns);
  // Time of the next event; INT64_MAX when none is queued.
  std::int64_t NextDueNs() const;
  bool Empty() const { return events_.empty(); }

 private:
  struct Event {
    std::int64_t at_ns;
    std::uint64_t order;  // keeps events of the same time in scheduling order
    Callback callback;
  };
  struct Later {
    bool operator()(const Event& a, const Event& b) const {
      return a.at_ns != b.at_ns ? a.at_ns > b.at_ns : a.order > b.order;
    }
  };
  std::priority_queue<Event, std::vector<Event>, Later> events_;
  std::uint64_t next_order_ = 0;
};

}  // namespace machine
