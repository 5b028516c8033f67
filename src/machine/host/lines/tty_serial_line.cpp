#include "machine/host/lines/tty_serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/host/run/device_error.h"

namespace machine {
namespace {

// Modem inputs are looked at every this many character times. A line with
// nothing to do is looked at every few while the program runs; a program
// that only waits is woken by the host's poll() instead.
constexpr int kModemLookChars = 16;
constexpr int kIdleLookChars = 4;
// Characters written to the host at once, and the pause of the UART (in half
// characters) after which fewer go.
constexpr std::size_t kBatchChars = 16;
constexpr std::int64_t kBatchPauseHalfChars = 3;
// The host's own UART paces the wire, so the emulated one need not wake the
// program for every character: it passes characters on at once until the
// host holds this many not yet on the wire, then waits until it holds only
// a few. The program stays at most that far ahead of the wire.
constexpr std::int64_t kAheadChars = 16;
constexpr std::int64_t kLowChars = 2;
// Keeps the transmit interrupt after the write that caused it.
constexpr std::int64_t kHandOverNs = 1;
// Once bytes arrive, the host gathers the next ones for this long before
// the line looks again, so that a stream wakes the program once a few
// characters rather than once each. The first byte after a silence is
// taken at once. What was gathered reaches the UART in one burst, never
// more than kBurstChars ahead of the wire's pace: the program's own buffer
// is sized for the wire. The burst holds two gatherings, so that a late
// wake-up is made up for at the next one, and no lag builds up.
constexpr std::int64_t kGatherChars = 8;
constexpr std::int64_t kBurstChars = 2 * kGatherChars;
// How much longer than its wire time the end of a run waits for the output.
constexpr std::int64_t kDrainSlackNs = 100 * kNsPerMs;

std::int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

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
  if (tty_.is_open()) {
    FlushOutput();
    DrainOutput();
  }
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
// wire. A batch leaves when full, when the UART stops running ahead of the
// wire, or as soon as it pauses.
void TtySerialLine::TransmitChar(std::uint8_t value, const SerialFormat& format) {
  if (!Open()) return;
  if (!(format == format_)) {
    if (!unsent_.empty()) FlushOutput();
    if (!Configure(format)) return;
  }
  unsent_.push_back(value);
  if (port_ == nullptr) {
    FlushOutput();
    return;
  }
  const std::int64_t now = port_->clock().NowNs();
  const std::int64_t char_ns = CharTimeNs(format_);
  const std::int64_t backlog = std::max<std::int64_t>(wire_free_ns_ - now, 0);
  if (backlog <= kLowChars * char_ns) running_ahead_ = true;
  wire_free_ns_ = now + backlog + char_ns;
  if (wire_free_ns_ - now >= kAheadChars * char_ns) running_ahead_ = false;
  if (!running_ahead_ || unsent_.size() >= kBatchChars) {
    FlushOutput();
  } else {
    flush_timer_.ArmAt(port_->events(), now + char_ns * kBatchPauseHalfChars / 2);
  }
}

std::int64_t TtySerialLine::ShiftTimeNs(const SerialFormat& format) const {
  const std::int64_t char_ns = CharTimeNs(format);
  if (port_ == nullptr) return char_ns;
  if (running_ahead_) return kHandOverNs;
  const std::int64_t backlog = wire_free_ns_ - port_->clock().NowNs();
  return std::max(backlog - kLowChars * char_ns, kHandOverNs);
}

// Bounded, unlike tcdrain(): a stuck adapter must not hold the run's end.
void TtySerialLine::DrainOutput() {
  int queued = 0;
  if (::ioctl(tty_.fd(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
  const std::int64_t char_ns = CharTimeNs(format_);
  const std::int64_t deadline = MonotonicNs() + (queued + 2) * char_ns + kDrainSlackNs;
  while (queued > 0 && MonotonicNs() < deadline) {
    const std::int64_t pause = std::min<std::int64_t>(queued * char_ns, 10 * kNsPerMs);
    const timespec wait{0, static_cast<long>(pause)};
    ::nanosleep(&wait, nullptr);
    if (::ioctl(tty_.fd(), TIOCOUTQ, &queued) != 0) return;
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
  const std::int64_t now = port_->clock().NowNs();
  const std::int64_t char_ns = CharTimeNs(format_);
  if (write_blocked_ || !received_.empty()) {
    // A character goes at its time on the wire's pace, or when the program
    // reads the last one (CharTaken) if the UART had no room; this is in
    // case it never does.
    poll_timer_.ArmAt(port_->events(), std::max(now + char_ns, paced_ns_ + char_ns));
  } else if (now < gather_until_ns_) {
    poll_timer_.ArmAt(port_->events(), gather_until_ns_);
  } else {
    poll_timer_.ArmAt(port_->events(), now + kIdleLookChars * char_ns, Wake::kWhenAwake);
  }
}

int TtySerialLine::WaitFd() const {
  if (port_ == nullptr || !received_.empty() || write_blocked_) return -1;
  if (port_->clock().NowNs() < gather_until_ns_) return -1;
  return tty_.fd();
}

void TtySerialLine::Readable() {
  if (port_ == nullptr || !tty_.is_open()) return;
  poll_timer_.ArmAt(port_->events(), port_->clock().NowNs());
}

void TtySerialLine::CharTaken() {
  if (port_ == nullptr || received_.empty()) return;
  poll_timer_.ArmAt(port_->events(),
                    std::max(port_->clock().NowNs(), paced_ns_ + CharTimeNs(format_)));
}

// The characters the host holds came at the wire's pace; each goes to the
// UART as soon as it has room, no further ahead of that pace than a burst.
void TtySerialLine::Poll() {
  if (!tty_.is_open() || port_ == nullptr) return;
  if (write_blocked_) FlushOutput();
  const std::int64_t now = port_->clock().NowNs();
  if (received_.empty() && tty_.is_open() && now >= gather_until_ns_) {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(tty_.fd(), buffer, sizeof buffer);
    if (got > 0) {
      received_.insert(received_.end(), buffer, buffer + got);
      gather_until_ns_ = now + kGatherChars * CharTimeNs(format_);
      paced_ns_ = std::max(paced_ns_, now - kBurstChars * CharTimeNs(format_));
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
      Fail("read from", errno);
      return;
    }
  }
  // A character waits here while the UART still holds the last one: on a
  // busy host two polls can fall due before the program runs, and the
  // second would overrun a byte that the host had delivered safely.
  if (!received_.empty() && port_->ReceiverFree() && paced_ns_ + CharTimeNs(format_) <= now) {
    paced_ns_ += CharTimeNs(format_);
    const std::uint8_t value = received_.front();
    received_.pop_front();
    port_->ReceiveChar(value);
  }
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
