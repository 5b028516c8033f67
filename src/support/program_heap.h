// The heap the program's own records come from: TransferBuffer, RunOptions and
// its FileArgs, SendList, the calculator object and the configuration file's
// lines. kavik-ti takes them from the ordinary heap; kavik-ti32 from a fixed
// 2 MB arena in its static data (build32/), whose exhaustion ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The fixed heap of kavik-ti32.
inline constexpr std::size_t kFixedHeapBytes = 2'097'152;
// A block of at least size bytes, aligned for any object. Never null: when
// the heap cannot give it, the run ends with a run-time error message and
// ExitCode::kHeapExhausted.
void* HeapAllocate(std::size_t size);
// Gives back a block of HeapAllocate; nullptr is ignored.
void HeapRelease(void* block) noexcept;
// Bytes of the blocks handed out and not yet given back: at least what was
// asked for, without the heap's own bookkeeping.
std::size_t HeapBytesInUse();

// Class-level new and delete from the program heap, for the records above.
class HeapRecord {
 public:
  static void* operator new(std::size_t size) { return HeapAllocate(size); }
  static void operator delete(void* block) noexcept { HeapRelease(block); }
};

// For std::unique_ptr of storage taken with HeapAllocate.
struct HeapDeleter {
  void operator()(void* block) const noexcept { HeapRelease(block); }
};

// For the standard containers that hold the program's records.
template <typename T>
struct HeapAllocator {
  using value_type = T;

  HeapAllocator() = default;
  template <typename U>
  HeapAllocator(const HeapAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t count) {
    // A count whose bytes overflow can never be given.
    const std::size_t bytes = count > std::numeric_limits<std::size_t>::max() / sizeof(T)
                                  ? std::numeric_limits<std::size_t>::max()
                                  : count * sizeof(T);
    return static_cast<T*>(HeapAllocate(bytes));
  }
  void deallocate(T* block, std::size_t) noexcept { HeapRelease(block); }

  friend bool operator==(const HeapAllocator&, const HeapAllocator&) { return true; }
};
