#include "machine/parallel_port.h"

#include <utility>

namespace machine {

ParallelPort::ParallelPort(std::uint16_t base) : base_(base), lines_(std::make_unique<NoLines>()) {}

void ParallelPort::Plug(std::unique_ptr<ParallelLines> lines) {
  lines_ = lines ? std::move(lines) : std::make_unique<NoLines>();
  lines_->WriteData(data_);
}

std::uint8_t ParallelPort::Read(std::uint16_t addr) {
  if (addr == base_) return data_;
  if (addr == base_ + 1) return lines_->ReadStatus();
  return 0xFF;
}

void ParallelPort::Write(std::uint16_t addr, std::uint8_t value) {
  if (addr != base_) return;
  data_ = value;
  lines_->WriteData(value);
}

std::int64_t ParallelPort::NextChangeNs(std::uint16_t addr, std::int64_t now_ns) {
  return addr == base_ + 1 ? lines_->NextStatusChangeNs(now_ns) : kNoChangeByItself;
}

}  // namespace machine
