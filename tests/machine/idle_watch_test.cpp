#include "machine/idle_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/clock.h"
#include "machine/emulated_pc.h"
#include "platform/bios.h"
#include "platform/portio.h"

namespace machine {
namespace {

TEST(IdleWatchTest, WaitsOnlyWhenEveryReadRepeatsItself) {
  struct Step {
    char op;  // p: port read, t: tick read, k: key look, w: write, W: the machine waited
    std::uint16_t addr_or_tick;
    std::uint8_t value;
    bool waits;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"one port, same value", {{'p', 0x379, 0x30, false}, {'p', 0x379, 0x30, true}}},
      {"a new value is no wait",
       {{'p', 0x379, 0x30, false}, {'p', 0x379, 0x10, false}, {'p', 0x379, 0x10, true}}},
      {"a loop of a port and the tick",
       {{'p', 0x379, 0x30, false},
        {'t', 100, 0, false},
        {'p', 0x379, 0x30, true},
        {'t', 100, 0, true}}},
      {"a new tick is no wait", {{'t', 100, 0, false}, {'t', 101, 0, false}, {'t', 101, 0, true}}},
      {"a write starts over",
       {{'p', 0x379, 0x30, false}, {'w', 0, 0, false}, {'p', 0x379, 0x30, false}}},
      {"no key is waiting, a key is not",
       {{'k', 0, 0, false}, {'k', 0, 0, true}, {'k', 0, 1, false}, {'k', 0, 0, false}}},
      // After a wait the tick was read again, but the port not yet: what the
      // program knows of the port is stale.
      {"after a wait everything is read again first",
       {{'p', 0x379, 0x30, false},
        {'t', 100, 0, false},
        {'p', 0x379, 0x30, true},
        {'W', 0, 0, false},
        {'t', 100, 0, false},
        {'p', 0x379, 0x30, true}}},
  };
  for (const Case& c : kCases) {
    IdleWatch watch;
    std::int64_t now = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      now += 1'000;
      bool waits = false;
      switch (step.op) {
        case 'p':
          waits = watch.PortRead(step.addr_or_tick, step.value, now);
          break;
        case 't':
          waits = watch.TickRead(step.addr_or_tick, now);
          break;
        case 'k':
          waits = watch.KeyLooked(step.value != 0, now);
          break;
        case 'w':
          watch.Activity(now);
          break;
        default:
          watch.Waited();
          break;
      }
      EXPECT_EQ(waits, step.waits) << c.what << ", step " << i;
    }
  }
}

TEST(IdleWatchTest, SilentDevicesAreSleptOnOnlyWhereTheWakeUpIsNotLate) {
  IdleWatch watch;
  // Nothing learnt yet: looks that grow with the time waited.
  watch.Activity(0);
  EXPECT_EQ(watch.UnannouncedPauseNs(1'600'000), 100'000);
  EXPECT_EQ(watch.UnannouncedPauseNs(1'000), 2'000) << "the shortest look";
  EXPECT_EQ(watch.UnannouncedPauseNs(1'000'000'000), 1'000'000) << "the longest look";

  // The device answered after 400 us: one sleep that wakes before that.
  watch.PortRead(0x379, 0x30, 0);
  watch.PortRead(0x379, 0x10, 400'000);
  watch.NoteOversleep(40'000, 1'000'000);  // a host that wakes 30 us late
  watch.Activity(1'000'000);
  EXPECT_EQ(watch.UnannouncedPauseNs(1'000'000), 400'000 - 2 * 30'000);

  // An answer quicker than twice the lateness of a wake-up is not slept for.
  watch.PortRead(0x379, 0x10, 1'000'000);
  watch.PortRead(0x379, 0x30, 1'030'000);
  watch.Activity(2'000'000);
  EXPECT_EQ(watch.UnannouncedPauseNs(2'000'000), 0);
  EXPECT_EQ(watch.UnannouncedPauseNs(2'010'000), 0);
  // A wait much longer than ever before is slept on again.
  EXPECT_EQ(watch.UnannouncedPauseNs(4'000'000), 125'000);

  // Four half-lives on, the lateness has faded to a sixteenth: the quick
  // answer is slept for again, and the next sleep tells how late it was.
  watch.Activity(201'000'000);
  EXPECT_EQ(watch.UnannouncedPauseNs(201'000'000), 30'000 - 2 * (30'000 >> 4));
}

TEST(PacedClockTest, AWaitMovesTimeOnAtOnceAndTimeNeverGoesBack) {
  PacedClock clock;
  const std::int64_t start = clock.NowNs();
  clock.WaitUntilNs(start + 2'000'000);
  EXPECT_GE(clock.NowNs(), start + 2'000'000);
  std::int64_t before = clock.NowNs();
  // Further ahead than the lead allows: the host catches up meanwhile.
  clock.WaitUntilNs(before + 30'000'000);
  EXPECT_GE(clock.NowNs(), before + 30'000'000);
  before = clock.NowNs();
  clock.WaitUntilNs(before - 1'000'000);
  EXPECT_GE(clock.NowNs(), before);
}

// A stand-in for the host: records what the machine waits for.
class RecordingWait final : public HostWait {
 public:
  void WaitUntilNs(Clock& clock, std::int64_t at_ns) override {
    waits.push_back(at_ns);
    clock.WaitUntilNs(at_ns);
  }
  std::vector<std::int64_t> waits;
};

// A program that polls a port the machine's next event changes waits on the
// host until that event, and then reads the new value.
TEST(IdleWaitTest, APollingProgramWaitsForTheNextEventOnTheHost) {
  PcOptions options;
  options.real_clock = true;
  options.paced = true;
  EmulatedPc pc(options);
  InstallMachine(&pc);
  RecordingWait host;
  pc.set_host_wait(&host);
  pc.lpt(1).Plug(std::make_unique<LoopbackPlug>());
  const std::int64_t at = pc.clock().NowNs() + 3'000'000;
  pc.events().Schedule(at, [&] { pc.lpt(1).Write(0x378, 0x01); });
  PortOut(0x378, 0x00);
  int reads = 0;
  while ((PortIn(0x379) & 0x20) == 0) ++reads;
  EXPECT_GE(pc.clock().NowNs(), at);
  EXPECT_LT(reads, 100) << "the wait, not a spin, brought the change";
  ASSERT_FALSE(host.waits.empty());
  EXPECT_EQ(host.waits.front(), at);
  InstallMachine(nullptr);
}

// On the virtual clock of the tests nothing ever waits on the host.
TEST(IdleWaitTest, TheVirtualClockNeverWaitsOnTheHost) {
  EmulatedPc pc;
  InstallMachine(&pc);
  RecordingWait host;
  pc.set_host_wait(&host);
  const std::uint32_t start = BiosTickCount();
  while (BiosTickCount() == start) {
  }
  EXPECT_TRUE(host.waits.empty());
  InstallMachine(nullptr);
}

}  // namespace
}  // namespace machine
