// The one way this program holds a host tty (a serial port, a USB-serial
// adapter, a pseudo-terminal): opened without blocking and without becoming
// the controlling terminal; held by an advisory lock, which every run asks
// for and which stops root's runs too, and then by TIOCEXCL, which refuses
// other programs' opens; set raw in a UART's format; its settings put back
// and the descriptor closed on every way out.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "machine/serial_line.h"

namespace machine {

// A descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The termios speed nearest to 115200 / divisor baud.
speed_t NearestSpeed(std::uint16_t divisor);
// Raw modes in a UART's character format, without flow control, reads that
// never wait.
void MakeRawModes(const SerialFormat& format, termios* modes);

class HostTty {
 public:
  HostTty() = default;
  ~HostTty() { Close(); }
  HostTty(const HostTty&) = delete;
  HostTty& operator=(const HostTty&) = delete;

  // Each step gives 0 or the errno value of what failed; a failure leaves
  // the tty as found, and the object closed.
  int Open(const std::string& path);
  // Another holder makes it EWOULDBLOCK. A tty that knows no exclusive mode
  // is still held by the lock.
  int Hold();
  // Keeps the settings found, to be put back by Close; then sets raw modes.
  int SetRaw(const SerialFormat& format = kFormat9600_8N1);
  // Adopts a descriptor opened elsewhere (a pseudo-terminal's far side).
  void Adopt(UniqueFd fd) { fd_ = std::move(fd); }

  // Settings back, exclusive mode let go, descriptor closed (the lock goes
  // with it).
  void Close();

  int fd() const { return fd_.get(); }
  bool is_open() const { return fd_.valid(); }

 private:
  // Closes after a failed step and hands its error on.
  int Failed(int error);

  UniqueFd fd_;
  bool exclusive_ = false;
  bool have_original_ = false;
  termios original_{};
};

}  // namespace machine
