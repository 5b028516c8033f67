// kavik-ti32: every record of the program comes from one fixed heap of 2 MB in
// the program's uninitialised static data. Blocks are taken first fit and
// merged with free neighbours when given back; when none fits, the run ends
// with run-time error 203.
#include "support/program_heap.h"

#include <cassert>
#include <cstdint>

#include "platform/console.h"
#include "platform/dos.h"

namespace {

// Block sizes count the header and are multiples of kGrain, so every block's
// data is aligned for any object.
constexpr std::size_t kGrain = alignof(std::max_align_t);
struct BlockHeader {
  std::size_t size_and_used;  // whole block; bit 0 set while handed out
  std::size_t prev_size;      // the block before it; 0 for the first
};
constexpr std::size_t kHeader = (sizeof(BlockHeader) + kGrain - 1) / kGrain * kGrain;
constexpr std::size_t kUsed = 1;
constexpr std::size_t kSmallestBlock = kHeader + kGrain;
static_assert(kFixedHeapBytes % kGrain == 0);

// Trivially destructible state: records freed while the process ends still
// find the heap intact.
alignas(std::max_align_t) unsigned char heap[kFixedHeapBytes];
std::size_t bytes_in_use = 0;

BlockHeader* At(std::size_t offset) { return reinterpret_cast<BlockHeader*>(heap + offset); }
std::size_t SizeOf(std::size_t offset) { return At(offset)->size_and_used & ~kUsed; }
bool IsUsed(std::size_t offset) { return (At(offset)->size_and_used & kUsed) != 0; }

void SetBlock(std::size_t offset, std::size_t size, bool used) {
  At(offset)->size_and_used = size | (used ? kUsed : 0);
  const std::size_t next = offset + size;
  if (next < kFixedHeapBytes) At(next)->prev_size = size;
}

// The heap is one free block until its first use; zeroed static data marks
// that state, so no start-up order matters.
void SetUp() {
  if (At(0)->size_and_used != 0) return;
  At(0)->prev_size = 0;
  SetBlock(0, kFixedHeapBytes, false);
}

[[noreturn]] void Exhausted() {
  if (WhereX() > 1) EndLine();
  WriteLine("Runtime error 203: heap exhausted");
  Terminate(ExitCode::kHeapExhausted);
}

}  // namespace

void* HeapAllocate(std::size_t size) {
  SetUp();
  if (size > kFixedHeapBytes - kHeader) Exhausted();
  std::size_t need = (size + kHeader + kGrain - 1) / kGrain * kGrain;
  if (need < kSmallestBlock) need = kSmallestBlock;
  for (std::size_t offset = 0; offset < kFixedHeapBytes; offset += SizeOf(offset)) {
    const std::size_t have = SizeOf(offset);
    if (IsUsed(offset) || have < need) continue;
    if (have - need >= kSmallestBlock) {
      SetBlock(offset + need, have - need, false);
    } else {
      need = have;
    }
    SetBlock(offset, need, true);
    bytes_in_use += need - kHeader;
    return heap + offset + kHeader;
  }
  Exhausted();
}

void HeapRelease(void* block) noexcept {
  if (block == nullptr) return;
  auto* data = static_cast<unsigned char*>(block);
  assert(data >= heap + kHeader && data < heap + kFixedHeapBytes && "not a block of the heap");
  std::size_t offset = static_cast<std::size_t>(data - heap) - kHeader;
  assert(IsUsed(offset) && "block given back twice");
  std::size_t size = SizeOf(offset);
  bytes_in_use -= size - kHeader;

  const std::size_t next = offset + size;
  if (next < kFixedHeapBytes && !IsUsed(next)) size += SizeOf(next);
  if (offset != 0) {
    const std::size_t prev = offset - At(offset)->prev_size;
    if (!IsUsed(prev)) {
      size += SizeOf(prev);
      offset = prev;
    }
  }
  SetBlock(offset, size, false);
}

std::size_t HeapBytesInUse() { return bytes_in_use; }
