// Far ends made when the program first uses their port, so that whatever
// stands behind one (a calculator's memory file and its lock) is taken only
// by runs that talk over the cable. Until then a port reads as a cable with
// nothing at its end that drives no line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "machine/parallel_port.h"
#include "machine/serial_line.h"

namespace machine {

// Made at the first character sent or the first time DTR or RTS is raised
// (clearing them, as a serial driver's start does, is no use of the line).
class SerialLineOnUse final : public SerialLine {
 public:
  using Make = std::function<std::unique_ptr<SerialLine>()>;
  explicit SerialLineOnUse(Make make) : make_(std::move(make)) {}

  void Connect(SerialPortEnd* port) override {
    port_ = port;
    if (line_ != nullptr) line_->Connect(port);
  }
  void TransmitChar(std::uint8_t value, const SerialFormat& format) override {
    Line().TransmitChar(value, format);
  }
  void SetModemControl(bool dtr, bool rts) override {
    if (line_ == nullptr && !dtr && !rts) return;
    Line().SetModemControl(dtr, rts);
  }
  std::uint8_t ModemInputs() override { return line_ != nullptr ? line_->ModemInputs() : 0; }
  std::int64_t ShiftTimeNs(const SerialFormat& format) const override {
    return line_ != nullptr ? line_->ShiftTimeNs(format) : CharTimeNs(format);
  }
  bool made() const { return line_ != nullptr; }

 private:
  SerialLine& Line() {
    if (line_ == nullptr) {
      line_ = make_();
      line_->Connect(port_);
    }
    return *line_;
  }

  Make make_;
  std::unique_ptr<SerialLine> line_;
  SerialPortEnd* port_ = nullptr;
};

// Made at the first read of the status or the first write that changes the
// data the port drives (the port hands its data over when plugged: that is no
// use); the lines made get that data first, as if plugged then.
class ParallelLinesOnUse final : public ParallelLines {
 public:
  using Make = std::function<std::unique_ptr<ParallelLines>()>;
  explicit ParallelLinesOnUse(Make make) : make_(std::move(make)) {}

  void WriteData(std::uint8_t value) override {
    if (lines_ == nullptr && (!driven_ || value == data_)) {
      driven_ = true;
      data_ = value;
      return;
    }
    Lines().WriteData(value);
  }
  std::uint8_t ReadStatus() override { return Lines().ReadStatus(); }
  std::int64_t NextStatusChangeNs(std::int64_t now_ns) override {
    return lines_ != nullptr ? lines_->NextStatusChangeNs(now_ns) : kNoChangeByItself;
  }
  bool made() const { return lines_ != nullptr; }

 private:
  ParallelLines& Lines() {
    if (lines_ == nullptr) {
      lines_ = make_();
      if (driven_) lines_->WriteData(data_);
    }
    return *lines_;
  }

  Make make_;
  std::unique_ptr<ParallelLines> lines_;
  bool driven_ = false;
  std::uint8_t data_ = 0;
};

}  // namespace machine
