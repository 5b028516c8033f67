#include "machine/io_bus.h"

#include <algorithm>

namespace machine {

void IoBus::Claim(std::uint16_t first, std::uint16_t count, IoDevice* device) {
  ranges_.push_back(Range{first, count, device});
}

void IoBus::Release(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

IoDevice* IoBus::Find(std::uint16_t addr) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (addr >= it->first && addr - it->first < it->count) return it->device;
  }
  return nullptr;
}

std::uint8_t IoBus::Read(std::uint16_t addr) {
  IoDevice* device = Find(addr);
  return device != nullptr ? device->Read(addr) : 0xFF;
}

void IoBus::Write(std::uint16_t addr, std::uint8_t value) {
  if (IoDevice* device = Find(addr)) device->Write(addr, value);
}

std::int64_t IoBus::NextChangeNs(std::uint16_t addr, std::int64_t now_ns) const {
  IoDevice* device = Find(addr);
  return device != nullptr ? device->NextChangeNs(addr, now_ns) : kNoChangeByItself;
}

}  // namespace machine
