/*
 * Checks that queued work runs by due time, then by order of scheduling, and that cancelled work
 * never runs. The tests move time by hand: RunDue takes a time in nanoseconds and runs what is due
 * up to it, so nothing here sleeps. The timer tests build on the same queue, since an armed Timer
 * is an event in it that must go when the timer is cancelled, armed again or destroyed.
 */
#include "machine/event_queue.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace machine {
namespace {

TEST(EventQueueTest, RunsInTimeOrderThenSchedulingOrderAndSkipsCancelled) {
  EventQueue events;
  std::string ran;
  events.Schedule(20, [&] { ran += 'c'; });
  // Stands ahead of a and b at the same time, so the result "ab" shows that cancelling the first
  // of equals keeps the order of the rest.
  const EventQueue::Ticket dropped = events.Schedule(10, [&] { ran += 'x'; });
  events.Schedule(10, [&] { ran += 'a'; });
  events.Schedule(10, [&] { ran += 'b'; });
  EXPECT_TRUE(events.Cancel(dropped));
  EXPECT_FALSE(events.Cancel(dropped)) << "a ticket cancels once";
  EXPECT_EQ(events.NextDueNs(), 10);
  EXPECT_EQ(events.RunDue(15), 2);
  EXPECT_EQ(ran, "ab");
  // The bound is inclusive: an event due at 20 runs in RunDue(20).
  EXPECT_EQ(events.RunDue(20), 1);
  EXPECT_EQ(ran, "abc");
  EXPECT_TRUE(events.Empty());
}

TEST(EventQueueTest, AWaitEndsOnlyForEventsThatWakeButAllRunWhenDue) {
  EventQueue events;
  std::string ran;
  events.Schedule(5, [&] { ran += 'l'; }, Wake::kWhenAwake);
  events.Schedule(30, [&] { ran += 'w'; });
  EXPECT_EQ(events.NextDueNs(), 5);
  EXPECT_EQ(events.NextWakeNs(), 30);
  EXPECT_EQ(events.RunDue(30), 2);
  EXPECT_EQ(ran, "lw");
  events.Schedule(40, [&] {}, Wake::kWhenAwake);
  EXPECT_EQ(events.NextWakeNs(), std::numeric_limits<std::int64_t>::max())
      << "a queue of looks alone never ends a wait";
}

TEST(EventQueueTest, AnEventMayCancelAnotherDueAtTheSameRun) {
  EventQueue events;
  int later_runs = 0;
  EventQueue::Ticket later{};
  // Captures later by reference, because its ticket exists only after the next Schedule.
  events.Schedule(5, [&] { events.Cancel(later); });
  later = events.Schedule(6, [&] { ++later_runs; });
  events.RunDue(10);
  EXPECT_EQ(later_runs, 0);
}

TEST(TimerTest, ArmCancelAndRearm) {
  struct Case {
    const char* what;
    void (*use)(Timer& timer, EventQueue& events);
    std::int64_t run_until;
    int runs;
  };
  static const Case kCases[] = {
      {"armed, runs once", [](Timer& t, EventQueue& e) { t.ArmAt(e, 10); }, 100, 1},
      {"not yet due", [](Timer& t, EventQueue& e) { t.ArmAt(e, 10); }, 9, 0},
      {"cancelled",
       [](Timer& t, EventQueue& e) {
         t.ArmAt(e, 10);
         t.Cancel();
       },
       100, 0},
      {"re-armed later: only the later time",
       [](Timer& t, EventQueue& e) {
         // Running until 20 lies between the two times, so a leftover event at 10 would show as a
         // run.
         t.ArmAt(e, 10);
         t.ArmAt(e, 50);
       },
       20, 0},
      {"re-armed earlier",
       [](Timer& t, EventQueue& e) {
         t.ArmAt(e, 50);
         t.ArmAt(e, 10);
       },
       20, 1},
      {"re-armed twice, still one run",
       [](Timer& t, EventQueue& e) {
         t.ArmAt(e, 10);
         t.ArmAt(e, 20);
         t.ArmAt(e, 30);
       },
       100, 1},
  };
  for (const Case& c : kCases) {
    EventQueue events;
    int runs = 0;
    Timer timer([&] { ++runs; });
    c.use(timer, events);
    events.RunDue(c.run_until);
    EXPECT_EQ(runs, c.runs) << c.what;
    // Not yet due at 9: no run and a queued event, so armed. Cancelled: no run but an empty queue,
    // so not armed.
    EXPECT_EQ(timer.armed(), c.runs == 0 && !events.Empty()) << c.what;
  }
}

TEST(TimerTest, MayArmItselfAgainWhenDue) {
  EventQueue events;
  int runs = 0;
  std::unique_ptr<Timer> timer;
  // Runs at 10, 20 and 30 within the one RunDue(1000), which must therefore pick up events added
  // while it is running.
  timer = std::make_unique<Timer>([&] {
    if (++runs < 3) timer->ArmAt(events, timer->due_ns() + 10);
  });
  timer->ArmAt(events, 10);
  // A timer is disarmed before its work runs, so due_ns is the old time here.
  events.RunDue(1000);
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(timer->armed());
}

TEST(TimerTest, DestroyedWhileArmedLeavesNothingBehind) {
  EventQueue events;
  int runs = 0;
  {
    Timer timer([&] { ++runs; });
    timer.ArmAt(events, 10);
    EXPECT_FALSE(events.Empty());
  }
  EXPECT_TRUE(events.Empty());
  events.RunDue(100);
  EXPECT_EQ(runs, 0);
}

TEST(TimerTest, CancelAfterItRanLeavesOtherEventsAlone) {
  EventQueue events;
  int other_runs = 0;
  Timer timer([] {});
  timer.ArmAt(events, 10);
  events.RunDue(10);
  events.Schedule(20, [&] { ++other_runs; });
  // The timer's event has already run, so this must not remove the event scheduled since.
  timer.Cancel();
  events.RunDue(20);
  EXPECT_EQ(other_runs, 1);
}

}  // namespace
}  // namespace machine
