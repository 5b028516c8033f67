// The line a calculator served by this host answers on: a new pseudo-terminal
// whose other side any link software can open, or an existing tty (a serial
// port with a null-modem cable to another PC) at 9600 baud, 8N1. Both run raw,
// without flow control, and read and write without blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/host/lines/host_tty.h"

namespace machine {

class LinkTty {
 public:
  // A new pseudo-terminal. Its far side is held open here and set raw, so the
  // other side finds no echo or line editing and may come and go freely.
  static std::unique_ptr<LinkTty> OpenNewPty(std::string* error);
  // An existing tty, taken exclusively; its settings are put back at the end.
  static std::unique_ptr<LinkTty> OpenLine(const std::string& path, std::string* error);

  ~LinkTty();
  LinkTty(const LinkTty&) = delete;
  LinkTty& operator=(const LinkTty&) = delete;

  // The path the other side opens (/dev/pts/N), or the tty given.
  const std::string& name() const { return name_; }
  int fd() const;
  // Nanoseconds a byte takes on the wire: 0 on a pseudo-terminal.
  std::int64_t byte_time_ns() const { return byte_time_ns_; }

  // Bytes read (0: none waiting), or -1 with *error set when the line is gone.
  long Read(std::uint8_t* buffer, std::size_t size, std::string* error);
  // 1 when the byte was taken, 0 when the line is full for now, -1 with
  // *error set when the line is gone.
  int WriteByte(std::uint8_t value, std::string* error);
  // Waits until what was written has left (a real tty's pace).
  void Drain();
  // Drops what was written and not yet read by the other side, as a cable
  // keeps no bytes nobody took (a real tty: what has not left yet).
  void DiscardUnread();

 private:
  LinkTty() = default;

  UniqueFd master_;     // a new pseudo-terminal's side
  HostTty held_slave_;  // its far side, kept open
  HostTty line_;        // an existing tty
  std::string name_;
  std::int64_t byte_time_ns_ = 0;
};

}  // namespace machine
