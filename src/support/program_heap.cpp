// kavik-ti: the program's records come from the ordinary heap. Each block
// carries its size in front, so the bytes in use can be counted.
#include "support/program_heap.h"

#include <limits>
#include <new>

namespace {

// Keeps the block behind it aligned for any object.
constexpr std::size_t kSizeField = alignof(std::max_align_t);

std::size_t bytes_in_use = 0;

}  // namespace

void* HeapAllocate(std::size_t size) {
  // A size the field cannot be added to is refused by the heap itself.
  constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
  const std::size_t total = size > kLargest - kSizeField ? kLargest : size + kSizeField;
  auto* raw = static_cast<unsigned char*>(::operator new(total));
  *reinterpret_cast<std::size_t*>(raw) = size;
  bytes_in_use += size;
  return raw + kSizeField;
}

void HeapRelease(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kSizeField;
  bytes_in_use -= *reinterpret_cast<std::size_t*>(raw);
  ::operator delete(raw);
}

std::size_t HeapBytesInUse() { return bytes_in_use; }
