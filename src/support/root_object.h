// The framework's root object: every object type of the program derives from
// it. Its fields start at zero (default member initialisers do the zero-fill)
// and its only virtual operation is the destructor. Objects are allocated from
// the program heap.
#pragma once

#include "support/program_heap.h"

class RootObject : public HeapRecord {
 public:
  RootObject() = default;
  RootObject(const RootObject&) = delete;
  RootObject& operator=(const RootObject&) = delete;
  virtual ~RootObject() = default;
};
