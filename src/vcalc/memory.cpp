#include "vcalc/memory.h"

#include <algorithm>
#include <utility>

namespace vcalc {

Memory::Memory() = default;

const Variable* Memory::Find(std::string_view name) const {
  for (const Variable& variable : variables_) {
    if (variable.name == name) return &variable;
  }
  return nullptr;
}

bool Memory::Store(Variable variable) {
  if (variable.name.empty() || variable.name.size() > kMaxNameLength ||
      variable.data.size() > kMaxDataBytes) {
    return false;
  }
  changed_ = true;
  for (Variable& old : variables_) {
    if (old.name == variable.name) {
      old = std::move(variable);
      return true;
    }
  }
  variables_.push_back(std::move(variable));
  return true;
}

bool Memory::Remove(std::string_view name) {
  auto it = std::find_if(variables_.begin(), variables_.end(),
                         [name](const Variable& v) { return v.name == name; });
  if (it == variables_.end()) return false;
  variables_.erase(it);
  changed_ = true;
  return true;
}

void Memory::Clear() {
  if (!variables_.empty()) changed_ = true;
  variables_.clear();
}

std::uint32_t Memory::CostOf(std::size_t name_length, std::size_t data_size) {
  return static_cast<std::uint32_t>(kVariableOverheadBytes + name_length + data_size);
}

std::uint32_t Memory::UsedBytes() const {
  std::uint32_t used = 0;
  for (const Variable& variable : variables_) {
    used += CostOf(variable.name.size(), variable.data.size());
  }
  return used;
}

std::uint32_t Memory::FreeBytes() const {
  const std::uint32_t used = UsedBytes();
  return used >= capacity_bytes_ ? 0 : capacity_bytes_ - used;
}

bool Memory::Fits(std::string_view name, std::size_t data_size) const {
  std::uint64_t room = FreeBytes();
  if (const Variable* old = Find(name)) room += CostOf(old->name.size(), old->data.size());
  return CostOf(name.size(), data_size) <= room;
}

void Memory::SetFreeBytes(std::uint32_t free_bytes) { capacity_bytes_ = UsedBytes() + free_bytes; }

}  // namespace vcalc
