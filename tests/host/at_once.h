// Cases that each run a built program in real time overlap: a run spends
// most of its time waiting on the cable's pace, not on a processor.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace testing_support {

// How many runs of one test may be under way at once: the suite runs other
// tests beside it.
inline constexpr std::size_t kRunsAtOnce = 4;

// Calls run(i) for every i below count, at most width at a time, each on a
// thread of its own, and returns when all have returned. run must start its
// programs through binary_run.h, which is safe from several threads.
template <typename Run>
void RunAtOnce(std::size_t count, Run run, std::size_t width = kRunsAtOnce) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(width, count); ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) run(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace testing_support
