// HeapTable<T, N>: a table of at most N entries, indexed like a fixed array,
// that takes from the program heap only the room its written entries need.
// Writing an entry past those held makes room for it; reading one never
// written gives an empty entry.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "support/program_heap.h"

template <typename T, std::size_t N>
class HeapTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr std::size_t kMaxEntries = N;

  HeapTable() = default;
  ~HeapTable() { HeapRelease(entries_); }
  HeapTable(const HeapTable& other) { *this = other; }
  HeapTable& operator=(const HeapTable& other) {
    if (this == &other) return *this;
    Clear();
    if (other.held_ > 0) {
      Reserve(other.held_);
      std::uninitialized_copy_n(other.entries_, other.held_, entries_);
      held_ = other.held_;
    }
    return *this;
  }
  HeapTable(HeapTable&& other) noexcept
      : entries_(std::exchange(other.entries_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        held_(std::exchange(other.held_, 0)) {}
  HeapTable& operator=(HeapTable&& other) noexcept {
    if (this == &other) return *this;
    HeapRelease(entries_);
    entries_ = std::exchange(other.entries_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    held_ = std::exchange(other.held_, 0);
    return *this;
  }

  T& operator[](std::size_t index) {
    assert(index < N && "index past the table");
    if (index >= held_) {
      Reserve(index + 1);
      std::uninitialized_value_construct_n(entries_ + held_, index + 1 - held_);
      held_ = index + 1;
    }
    return entries_[index];
  }
  const T& operator[](std::size_t index) const {
    static const T kEmpty{};
    return index < held_ ? entries_[index] : kEmpty;
  }

  // Entries 0 .. held() - 1 exist; the heap holds room for capacity().
  std::size_t held() const { return held_; }
  std::size_t capacity() const { return capacity_; }

 private:
  static constexpr std::size_t kFirstCapacity = 8;

  void Clear() {
    HeapRelease(entries_);
    entries_ = nullptr;
    capacity_ = 0;
    held_ = 0;
  }
  // Room doubles as entries are written, up to the table's size.
  void Reserve(std::size_t count) {
    if (count <= capacity_) return;
    std::size_t grown = std::max(kFirstCapacity, capacity_ * 2);
    grown = std::min(std::max(grown, count), N);
    T* moved = static_cast<T*>(HeapAllocate(grown * sizeof(T)));
    if (held_ > 0) std::uninitialized_copy_n(entries_, held_, moved);
    HeapRelease(entries_);
    entries_ = moved;
    capacity_ = grown;
  }

  T* entries_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
};
