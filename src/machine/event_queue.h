// Timed events of the emulated PC: a device arms a Timer at a time, and the
// machine runs every due event before each platform operation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace machine {

// Whether a wait on the host ends when an event falls due. A look that only
// catches what the host would wake the machine for anyway need not end it:
// it runs when the machine is next awake.
enum class Wake { kOnTime, kWhenAwake };

class EventQueue {
 public:
  using Callback = std::function<void()>;
  // Names one queued event: its time and its place among events of that time.
  using Ticket = std::pair<std::int64_t, std::uint64_t>;

  Ticket Schedule(std::int64_t at_ns, Callback callback, Wake wake = Wake::kOnTime);
  // Drops a queued event; false when it has run or was dropped already.
  bool Cancel(const Ticket& ticket);
  // Runs, in time order, every event due at or before now_ns (also those that
  // running events schedule within that time); how many ran.
  int RunDue(std::int64_t now_ns);
  // Time of the next event; INT64_MAX when none is queued.
  std::int64_t NextDueNs() const;
  // Time of the next event a wait on the host must end for.
  std::int64_t NextWakeNs() const;
  bool Empty() const { return events_.empty(); }

 private:
  // Ordered by time, then by scheduling order within one time.
  struct Event {
    Callback callback;
    Wake wake;
  };
  std::map<Ticket, Event> events_;
  std::uint64_t next_order_ = 0;
};

// A device's one pending event: armed at a time (again = moved there),
// cancelled, and cancelled when the device goes, so no event outlives the
// object it calls. The queue must outlive its timers.
class Timer {
 public:
  explicit Timer(std::function<void()> on_due) : on_due_(std::move(on_due)) {}
  ~Timer() { Cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void ArmAt(EventQueue& events, std::int64_t at_ns, Wake wake = Wake::kOnTime);
  void Cancel();
  bool armed() const { return events_ != nullptr; }
  // When it falls due; meaningful while armed.
  std::int64_t due_ns() const { return ticket_.first; }

 private:
  std::function<void()> on_due_;
  EventQueue* events_ = nullptr;
  EventQueue::Ticket ticket_{};
};

}  // namespace machine
