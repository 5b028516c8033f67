// The black serial cable (and home-made cables of its wiring) behind the
// emulated parallel port: a two-wire cable driven through a tty's modem lines.
// Data bit 0 drives DTR and bit 1 RTS (asserted = line released); status bit
// 5 shows DSR and bit 4 CTS. The tty is opened on first use, held exclusively
// (TIOCEXCL and a lock), and its lines are put back as found when released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/host/lines/host_tty.h"
#include "machine/parallel_port.h"

namespace machine {

class BlackLinkLines final : public ParallelLines {
 public:
  // on_failure gets the message when the tty cannot be opened, locked or its
  // lines switched; the host ends the run there. Should it return, the port
  // acts as one with nothing plugged in.
  BlackLinkLines(std::string port_name, std::string device,
                 std::function<void(const std::string&)> on_failure);
  ~BlackLinkLines() override;
  BlackLinkLines(const BlackLinkLines&) = delete;
  BlackLinkLines& operator=(const BlackLinkLines&) = delete;

  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;
  // The far end's changes reach nobody: the machine looks again soon.
  std::int64_t NextStatusChangeNs(std::int64_t) override { return kChangeUnannounced; }
  // Opens, locks and checks the tty, then gives it back at once; false (and
  // the message through on_failure) when that fails.
  bool Probe();
  // Gives the tty back; the next use opens it again.
  void Release();

 private:
  bool Ready();
  bool SetLines(std::uint8_t data);
  void Fail(const char* step, int error);

  std::string port_name_;
  std::string device_;
  std::function<void(const std::string&)> on_failure_;
  HostTty tty_;
  bool failed_ = false;
  bool plugged_ = false;
  int original_lines_ = -1;  // the modem bits found at open
  int data_ = 0x03;          // both lines released
};

}  // namespace machine
