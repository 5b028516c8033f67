// The framework's root object: every object type of the program derives from
// it. Its fields start at zero (default member initialisers do the zero-fill)
// and its only virtual operation is the destructor.
#pragma once

class RootObject {
 public:
  RootObject() = default;
  RootObject(const RootObject&) = delete;
  RootObject& operator=(const RootObject&) = delete;
  virtual ~RootObject() = default;
};
