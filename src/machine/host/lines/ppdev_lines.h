// A host parallel port through Linux ppdev (/dev/parportN) behind the emulated
// PC's parallel port: data writes and status reads go straight to the port's
// registers. Opened and claimed on first use, released when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/host/lines/host_tty.h"
#include "machine/parallel_port.h"

namespace machine {

class PpdevLines final : public ParallelLines {
 public:
  // on_failure gets the message when the device cannot be opened or claimed;
  // the host ends the run there. Should it return, the port acts as one with
  // nothing plugged in.
  PpdevLines(std::string port_name, std::string device,
             std::function<void(const std::string&)> on_failure);
  ~PpdevLines() override;
  PpdevLines(const PpdevLines&) = delete;
  PpdevLines& operator=(const PpdevLines&) = delete;

  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;
  // The far end's changes reach nobody: the machine looks again soon.
  std::int64_t NextStatusChangeNs(std::int64_t) override { return kChangeUnannounced; }
  // Gives the port back to the host; the next use opens it again.
  void Release();

 private:
  bool Ready();
  void Fail(const char* step, int error);

  std::string port_name_;
  std::string device_;
  std::function<void(const std::string&)> on_failure_;
  UniqueFd fd_;
  bool claimed_ = false;
  bool failed_ = false;
  bool plugged_ = false;
};

}  // namespace machine
