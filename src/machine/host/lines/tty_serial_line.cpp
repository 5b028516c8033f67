#include "machine/host/lines/tty_serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/host/run/device_error.h"

namespace machine {
namespace {

// Modem inputs are looked at every this many character times. A line with
// nothing to do is looked at every few: the host's poll() wakes a program
// that waits for it, and this catches bytes while the program is busy.
constexpr int kModemLookChars = 16;
constexpr int kIdleLookChars = 4;
// Characters written to the host at once, and the pause of the UART (in half
// characters) after which fewer go.
constexpr std::size_t kBatchChars = 16;
constexpr std::int64_t kBatchPauseHalfChars = 3;

}  // namespace

TtySerialLine::TtySerialLine(std::string port_name, std::string device,
                             std::function<void(const std::string&)> on_failure)
    : port_name_(std::move(port_name)),
      device_(std::move(device)),
      on_failure_(std::move(on_failure)) {}

TtySerialLine::~TtySerialLine() { Release(); }

void TtySerialLine::Release() {
  poll_timer_.Cancel();
  // What the program sent must leave before the settings go back.
  if (tty_.is_open()) FlushOutput();
  flush_timer_.Cancel();
  tty_.Close();
  received_.clear();
  unsent_.clear();
}

void TtySerialLine::Connect(SerialPortEnd* port) {
  poll_timer_.Cancel();
  if (flush_timer_.armed()) FlushOutput();
  port_ = port;
  if (port_ != nullptr && tty_.is_open()) SchedulePoll();
}

void TtySerialLine::Fail(const char* step, int error) {
  failed_ = true;
  tty_.Close();
  received_.clear();
  unsent_.clear();
  if (on_failure_) {
    on_failure_(DeviceErrorMessage(DeviceKind::kSerial, port_name_, device_, step, error));
  }
}

bool TtySerialLine::Open() {
  if (tty_.is_open()) return true;
  if (failed_) return false;
  if (const int error = tty_.Open(device_); error != 0) {
    Fail("open", error);
    return false;
  }
  // Before anything is changed: another run's line must stay as it is.
  if (const int error = tty_.Hold(); error != 0) {
    // Named as the serial port's own kind of busy, with its usual suspects.
    Fail("lock", error == EWOULDBLOCK ? EBUSY : error);
    return false;
  }
  if (!Configure(format_)) return false;
  ApplyModemControl();
  modem_inputs_ = ReadModemInputs();
  if (port_ != nullptr) SchedulePoll();
  return true;
}

bool TtySerialLine::Configure(const SerialFormat& format) {
  if (const int error = tty_.SetRaw(format); error != 0) {
    Fail("set up", error);
    return false;
  }
  format_ = format;
  return true;
}

void TtySerialLine::ApplyModemControl() {
  int set = 0;
  int clear = 0;
  (dtr_ ? set : clear) |= TIOCM_DTR;
  (rts_ ? set : clear) |= TIOCM_RTS;
  // Adapters without modem lines refuse this; the data still flows.
  if (set != 0) ::ioctl(tty_.fd(), TIOCMBIS, &set);
  if (clear != 0) ::ioctl(tty_.fd(), TIOCMBIC, &clear);
}

std::uint8_t TtySerialLine::ReadModemInputs() {
  int lines = 0;
  if (::ioctl(tty_.fd(), TIOCMGET, &lines) != 0) return 0;
  std::uint8_t inputs = 0;
  if ((lines & TIOCM_CTS) != 0) inputs |= 0x10;
  if ((lines & TIOCM_DSR) != 0) inputs |= 0x20;
  if ((lines & TIOCM_RNG) != 0) inputs |= 0x40;
  if ((lines & TIOCM_CAR) != 0) inputs |= 0x80;
  return inputs;
}

void TtySerialLine::SetModemControl(bool dtr, bool rts) {
  // What was sent goes before the lines change: the cable may live on them.
  if (!unsent_.empty()) FlushOutput();
  dtr_ = dtr;
  rts_ = rts;
  if (!tty_.is_open()) {
    // The driver drops every port's lines at start; only raising them means
    // the port is wanted.
    if (!dtr && !rts) return;
    if (!Open()) return;
  }
  ApplyModemControl();
}

std::uint8_t TtySerialLine::ModemInputs() { return tty_.is_open() ? modem_inputs_ : 0; }

// Characters go to the host in small batches: one write for each, since on
// a busy host each write costs far more than the character's time on the
// wire. A batch leaves when full, or as soon as the UART pauses.
void TtySerialLine::TransmitChar(std::uint8_t value, const SerialFormat& format) {
  if (!Open()) return;
  if (!(format == format_)) {
    if (!unsent_.empty()) FlushOutput();
    if (!Configure(format)) return;
  }
  unsent_.push_back(value);
  if (unsent_.size() >= kBatchChars || port_ == nullptr) {
    FlushOutput();
  } else {
    flush_timer_.ArmAt(port_->events(),
                       port_->clock().NowNs() + CharTimeNs(format_) * kBatchPauseHalfChars / 2);
  }
}

void TtySerialLine::FlushOutput() {
  flush_timer_.Cancel();
  write_blocked_ = false;
  while (!unsent_.empty() && tty_.is_open()) {
    const ssize_t put = ::write(tty_.fd(), unsent_.data(), unsent_.size());
    if (put > 0) {
      unsent_.erase(unsent_.begin(), unsent_.begin() + put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      Fail("write to", errno);
      return;
    }
    // The host's buffer is full: the polls try again.
    write_blocked_ = true;
    SchedulePoll();
    return;
  }
}

void TtySerialLine::SchedulePoll() {
  if (poll_timer_.armed() || port_ == nullptr || !tty_.is_open()) return;
  const bool busy = !received_.empty() || write_blocked_;
  poll_timer_.ArmAt(port_->events(),
                    port_->clock().NowNs() + (busy ? 1 : kIdleLookChars) * CharTimeNs(format_));
}

int TtySerialLine::WaitFd() const {
  if (port_ == nullptr || !received_.empty() || write_blocked_) return -1;
  return tty_.fd();
}

void TtySerialLine::Readable() {
  if (port_ == nullptr || !tty_.is_open()) return;
  poll_timer_.ArmAt(port_->events(), port_->clock().NowNs());
}

// One character at most per character time, as the wire brings them.
void TtySerialLine::Poll() {
  if (!tty_.is_open() || port_ == nullptr) return;
  if (write_blocked_) FlushOutput();
  if (received_.empty() && tty_.is_open()) {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(tty_.fd(), buffer, sizeof buffer);
    if (got > 0) {
      received_.insert(received_.end(), buffer, buffer + got);
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
      Fail("read from", errno);
      return;
    }
  }
  // A character waits here while the UART still holds the last one: on a
  // busy host two polls can fall due before the program runs, and the
  // second would overrun a byte that the host had delivered safely.
  if (!received_.empty() && port_->ReceiverFree()) {
    const std::uint8_t value = received_.front();
    received_.pop_front();
    port_->ReceiveChar(value);
  }
  const std::int64_t now = port_->clock().NowNs();
  if (now - modem_looked_ns_ >= kModemLookChars * CharTimeNs(format_) && tty_.is_open()) {
    modem_looked_ns_ = now;
    const std::uint8_t inputs = ReadModemInputs();
    if (inputs != modem_inputs_) {
      modem_inputs_ = inputs;
      port_->ModemInputsChanged();
    }
  }
  SchedulePoll();
}

}  // namespace machine
