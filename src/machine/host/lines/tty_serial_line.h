// A host serial port (/dev/ttyS0, a USB-serial adapter such as /dev/ttyUSB0)
// behind an emulated UART: raw mode in the UART's format (9600 8N1 for the
// link cable), DTR and RTS passed through (a GraphLink cable draws its power
// from them), received bytes taken by non-blocking reads on the machine's
// events a few at a time and handed to the UART as the program reads them,
// on average no faster than the wire. The host's UART paces the wire both
// ways. The device is opened when the program first raises a modem line or
// sends.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/lines/host_tty.h"
#include "machine/serial_line.h"

namespace machine {

class TtySerialLine final : public SerialLine {
 public:
  // on_failure gets the message when the device cannot be opened or set up,
  // or fails later; the host ends the run there. Should it return, the line
  // acts as one with nothing plugged in.
  TtySerialLine(std::string port_name, std::string device,
                std::function<void(const std::string&)> on_failure);
  ~TtySerialLine() override;
  TtySerialLine(const TtySerialLine&) = delete;
  TtySerialLine& operator=(const TtySerialLine&) = delete;

  void Connect(SerialPortEnd* port) override;
  void TransmitChar(std::uint8_t value, const SerialFormat& format) override;
  void SetModemControl(bool dtr, bool rts) override;
  std::uint8_t ModemInputs() override;
  std::int64_t ShiftTimeNs(const SerialFormat& format) const override;
  void CharTaken() override;

  bool is_open() const { return tty_.is_open(); }
  // The descriptor to wait on while the line waits for bytes and has none
  // to give or send; -1 otherwise.
  int WaitFd() const;
  // The host says bytes wait: they are taken at once.
  void Readable();
  // Puts the tty's own settings back and closes it; the next use opens it
  // again.
  void Release();

 private:
  bool Open();
  bool Configure(const SerialFormat& format);
  void ApplyModemControl();
  void Fail(const char* step, int error);
  void SchedulePoll();
  void Poll();
  void FlushOutput();
  void DrainOutput();
  std::uint8_t ReadModemInputs();

  std::string port_name_;
  std::string device_;
  std::function<void(const std::string&)> on_failure_;
  SerialPortEnd* port_ = nullptr;
  HostTty tty_;
  bool failed_ = false;
  SerialFormat format_ = kFormat9600_8N1;
  bool dtr_ = false;
  bool rts_ = false;
  std::uint8_t modem_inputs_ = 0;
  std::int64_t modem_looked_ns_ = 0;
  std::deque<std::uint8_t> received_;
  std::vector<std::uint8_t> unsent_;
  bool write_blocked_ = false;
  std::int64_t wire_free_ns_ = 0;     // when the host's wire has sent all it got
  bool running_ahead_ = true;         // the UART passes characters on at once
  std::int64_t gather_until_ns_ = 0;  // the host gathers bytes until then
  std::int64_t paced_ns_ = 0;         // the wire's time of the last byte handed over
  Timer poll_timer_{[this] { Poll(); }};
  Timer flush_timer_{[this] { FlushOutput(); }};
};

}  // namespace machine
