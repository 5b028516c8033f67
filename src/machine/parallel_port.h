// The parallel port: data register at the base, status register at base + 1,
// and the ParallelLines end of whatever is plugged in behind it.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/io_bus.h"

namespace machine {

// What the PC's parallel port sees of the cable. Data bits 0 and 1 drive the
// two link lines (0 pulls a line low); status bit 5 shows line 0 and bit 4 line
// 1 (1 = high). Status bits other than 4 and 5 are the device's choice.
class ParallelLines {
 public:
  virtual ~ParallelLines() = default;
  virtual void WriteData(std::uint8_t value) = 0;
  virtual std::uint8_t ReadStatus() = 0;
  // When the status may next read otherwise without a write (IoDevice).
  virtual std::int64_t NextStatusChangeNs(std::int64_t now_ns) {
    (void)now_ns;
    return kNoChangeByItself;
  }
};

// Nothing plugged in: both lines read high whatever is written.
class NoLines final : public ParallelLines {
 public:
  void WriteData(std::uint8_t) override {}
  std::uint8_t ReadStatus() override { return 0x30; }
};

// A loop-back plug: data bits 0 and 1 read back on status bits 5 and 4.
class LoopbackPlug final : public ParallelLines {
 public:
  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadStatus() override {
    return static_cast<std::uint8_t>(((data_ & 1) << 5) | ((data_ & 2) << 3));
  }

 private:
  std::uint8_t data_ = 0;
};

class ParallelPort final : public IoDevice {
 public:
  explicit ParallelPort(std::uint16_t base);

  std::uint16_t base() const { return base_; }
  void Plug(std::unique_ptr<ParallelLines> lines);
  ParallelLines& lines() { return *lines_; }
  std::uint8_t data() const { return data_; }

  std::uint8_t Read(std::uint16_t addr) override;
  void Write(std::uint16_t addr, std::uint8_t value) override;
  std::int64_t NextChangeNs(std::uint16_t addr, std::int64_t now_ns) override;

 private:
  std::uint16_t base_;
  std::uint8_t data_ = 0;
  std::unique_ptr<ParallelLines> lines_;
};

}  // namespace machine
