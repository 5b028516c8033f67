// The I/O bus: devices claim address ranges. An address nobody claims reads
// 0xFF and ignores writes, which is what a missing UART or printer port does.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace machine {

// What a device answers when asked when a read may next give another value
// by itself, besides a time: only the program's writes or the machine's
// events change it; or it is the host's device, which tells nobody.
inline constexpr std::int64_t kNoChangeByItself = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kChangeUnannounced = -1;

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t Read(std::uint16_t addr) = 0;
  virtual void Write(std::uint16_t addr, std::uint8_t value) = 0;
  // For a program that reads addr over and over: the first time after now_ns
  // at which the read may give another value, or one of the answers above.
  virtual std::int64_t NextChangeNs(std::uint16_t addr, std::int64_t now_ns) {
    (void)addr;
    (void)now_ns;
    return kNoChangeByItself;
  }
};

class IoBus {
 public:
  // Claims addresses first..first + count - 1. Later claims win over earlier
  // ones, so a test can put a probe in front of a device.
  void Claim(std::uint16_t first, std::uint16_t count, IoDevice* device);
  void Release(IoDevice* device);

  std::uint8_t Read(std::uint16_t addr);
  void Write(std::uint16_t addr, std::uint8_t value);
  std::int64_t NextChangeNs(std::uint16_t addr, std::int64_t now_ns) const;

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
