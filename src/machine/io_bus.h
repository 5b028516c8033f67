// The I/O bus: devices claim address ranges. An address nobody claims reads
// 0xFF and ignores writes, which is what a missing UART or printer port does.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t Read(std::uint16_t addr) = 0;
  virtual void Write(std::uint16_t addr, std::uint8_t value) = 0;
};

class IoBus {
 public:
  // Claims addresses first..first + count - 1. Later claims win over earlier
  // ones, so a test can put a probe in front of a device.
  void Claim(std::uint16_t first, std::uint16_t count, IoDevice* device);
  void Release(IoDevice* device);

  std::uint8_t Read(std::uint16_t addr);
  void Write(std::uint16_t addr, std::uint8_t value);

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t count;
    IoDevice* device;
  };
  IoDevice* Find(std::uint16_t addr) const;
  std::vector<Range> ranges_;
};

}  // namespace machine
