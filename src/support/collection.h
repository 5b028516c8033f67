// Collection<T>: the framework's owning, growable list of objects, with a
// count, a capacity (Limit) and a growth step (Delta). Items are owned and
// destroyed with the collection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "support/program_heap.h"
#include "support/root_object.h"

template <typename T>
class Collection : public RootObject {
 public:
  Collection(std::uint16_t limit, std::uint16_t delta) : Limit(limit), Delta(delta) {
    items_.reserve(limit);
  }

  int Count() const { return static_cast<int>(items_.size()); }
  T* At(int index) const { return items_[static_cast<std::size_t>(index)].get(); }

  // Inserts before index (Count() appends). False, and the item dropped, when
  // the list is full and may not grow.
  bool AtInsert(int index, std::unique_ptr<T> item) {
    if (index < 0 || index > Count()) return false;
    if (Count() >= Limit) {
      if (Delta == 0 || Limit > UINT16_MAX - Delta) return false;
      Limit = static_cast<std::uint16_t>(Limit + Delta);
      items_.reserve(Limit);
    }
    items_.insert(items_.begin() + index, std::move(item));
    return true;
  }
  bool Insert(std::unique_ptr<T> item) { return AtInsert(Count(), std::move(item)); }

  // The index of the item, or -1.
  int IndexOf(const T* item) const {
    for (int i = 0; i < Count(); ++i) {
      if (At(i) == item) return i;
    }
    return -1;
  }

  std::uint16_t Limit;
  std::uint16_t Delta;

 private:
  std::vector<std::unique_ptr<T>, HeapAllocator<std::unique_ptr<T>>> items_;
};
