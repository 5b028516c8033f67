// What one short sleep costs this host: clock_nanosleep of 1, 10, 30 and
// 100 us with the thread's timer slack at 1 us, as a wait that sleeps between
// looks at a line does it. Per sleep: how much later than asked it ends
// (late_us), and the process CPU time it takes (cpu_us), which on a virtual
// machine may be most of the sleep.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdint>

#include "bench_support.h"

namespace {

constexpr int kSleeps = 2000;

std::int64_t ProcessCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void BM_HostSleep(benchmark::State& state) {
  const std::int64_t asked_ns = state.range(0) * 1000;
  const int old_slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  const timespec request{0, static_cast<long>(asked_ns)};
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
  for (auto _ : state) {
    const std::int64_t wall_start = bench::MonotonicNs();
    const std::int64_t cpu_start = ProcessCpuNs();
    for (int i = 0; i < kSleeps; ++i) ::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr);
    const std::int64_t wall = bench::MonotonicNs() - wall_start;
    wall_ns += wall;
    cpu_ns += ProcessCpuNs() - cpu_start;
    state.SetIterationTime(static_cast<double>(wall) / 1e9);
  }
  if (old_slack > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(old_slack), 0, 0, 0);
  const double sleeps = static_cast<double>(kSleeps) * static_cast<double>(state.iterations());
  state.counters["asked_us"] = static_cast<double>(asked_ns) / 1e3;
  state.counters["late_us"] = (static_cast<double>(wall_ns) / sleeps - asked_ns) / 1e3;
  state.counters["cpu_us"] = static_cast<double>(cpu_ns) / sleeps / 1e3;
}
BENCHMARK(BM_HostSleep)
    ->ArgName("us")
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
