#include "machine/host/lines/tty_serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/host/lines/exclusive_tty.h"
#include "machine/host/run/device_error.h"

namespace machine {
namespace {

// Modem inputs are looked at on every this many polls.
constexpr int kModemPollEvery = 16;

struct Speed {
  long baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                             {150, B150},      {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};

}  // namespace

speed_t NearestSpeed(std::uint16_t divisor) {
  const long baud = 115200 / (divisor == 0 ? 65536L : static_cast<long>(divisor));
  speed_t best = B50;
  long best_distance = -1;
  for (const Speed& speed : kSpeeds) {
    const long distance = std::labs(speed.baud - baud);
    if (best_distance < 0 || distance < best_distance) {
      best = speed.code;
      best_distance = distance;
    }
  }
  return best;
}

TtySerialLine::TtySerialLine(std::string port_name, std::string device,
                             std::function<void(const std::string&)> on_failure)
    : port_name_(std::move(port_name)),
      device_(std::move(device)),
      on_failure_(std::move(on_failure)) {}

TtySerialLine::~TtySerialLine() { Release(); }

void TtySerialLine::Release() {
  if (fd_ < 0) return;
  if (have_original_) ::tcsetattr(fd_, TCSANOW, &original_);
  if (held_) LetTtyGo(fd_);
  held_ = false;
  ::close(fd_);
  fd_ = -1;
  have_original_ = false;
  received_.clear();
  unsent_.clear();
}

void TtySerialLine::Connect(SerialPortEnd* port) {
  poll_timer_.Cancel();
  port_ = port;
  if (port_ != nullptr && fd_ >= 0) SchedulePoll();
}

void TtySerialLine::Fail(const char* step, int error) {
  failed_ = true;
  if (fd_ >= 0) {
    if (held_) LetTtyGo(fd_);
    held_ = false;
    ::close(fd_);
    fd_ = -1;
  }
  received_.clear();
  unsent_.clear();
  if (on_failure_) {
    on_failure_(DeviceErrorMessage(DeviceKind::kSerial, port_name_, device_, step, error));
  }
}

bool TtySerialLine::Open() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    Fail("open", errno);
    return false;
  }
  // Before anything is changed: another run's line must stay as it is.
  if (const int error = HoldTtyExclusively(fd_); error != 0) {
    Fail("lock", error);
    return false;
  }
  held_ = true;
  if (::tcgetattr(fd_, &original_) != 0) {
    Fail("set up", errno);
    return false;
  }
  have_original_ = true;
  if (!Configure(format_)) return false;
  ApplyModemControl();
  modem_inputs_ = ReadModemInputs();
  if (port_ != nullptr) SchedulePoll();
  return true;
}

bool TtySerialLine::Configure(const SerialFormat& format) {
  termios modes = original_;
  cfmakeraw(&modes);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
#ifdef CMSPAR
  modes.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  modes.c_cflag |= kSizes[format.line_control & 0x03] | CLOCAL | CREAD;
  if ((format.line_control & 0x04) != 0) modes.c_cflag |= CSTOPB;
  if ((format.line_control & 0x08) != 0) {
    modes.c_cflag |= PARENB;
    if ((format.line_control & 0x10) == 0) modes.c_cflag |= PARODD;
#ifdef CMSPAR
    if ((format.line_control & 0x20) != 0) modes.c_cflag |= CMSPAR;
#endif
  }
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  const speed_t speed = NearestSpeed(format.divisor);
  cfsetispeed(&modes, speed);
  cfsetospeed(&modes, speed);
  if (::tcsetattr(fd_, TCSANOW, &modes) != 0) {
    Fail("set up", errno);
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
  if (set != 0) ::ioctl(fd_, TIOCMBIS, &set);
  if (clear != 0) ::ioctl(fd_, TIOCMBIC, &clear);
}

std::uint8_t TtySerialLine::ReadModemInputs() {
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
  std::uint8_t inputs = 0;
  if ((lines & TIOCM_CTS) != 0) inputs |= 0x10;
  if ((lines & TIOCM_DSR) != 0) inputs |= 0x20;
  if ((lines & TIOCM_RNG) != 0) inputs |= 0x40;
  if ((lines & TIOCM_CAR) != 0) inputs |= 0x80;
  return inputs;
}

void TtySerialLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (fd_ < 0) {
    // The driver drops every port's lines at start; only raising them means
    // the port is wanted.
    if (!dtr && !rts) return;
    if (!Open()) return;
  }
  ApplyModemControl();
}

std::uint8_t TtySerialLine::ModemInputs() { return fd_ >= 0 ? modem_inputs_ : 0; }

void TtySerialLine::TransmitChar(std::uint8_t value, const SerialFormat& format) {
  if (!Open()) return;
  if (!(format == format_) && !Configure(format)) return;
  unsent_.push_back(value);
  FlushOutput();
}

void TtySerialLine::FlushOutput() {
  while (!unsent_.empty() && fd_ >= 0) {
    const std::uint8_t value = unsent_.front();
    const ssize_t put = ::write(fd_, &value, 1);
    if (put == 1) {
      unsent_.pop_front();
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) Fail("write to", errno);
    return;
  }
}

void TtySerialLine::SchedulePoll() {
  if (poll_timer_.armed() || port_ == nullptr || fd_ < 0) return;
  poll_timer_.ArmAt(port_->events(), port_->clock().NowNs() + CharTimeNs(format_));
}

// One character at most per character time, as the wire brings them.
void TtySerialLine::Poll() {
  if (fd_ < 0 || port_ == nullptr) return;
  FlushOutput();
  if (received_.empty() && fd_ >= 0) {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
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
  if (++polls_ % kModemPollEvery == 0 && fd_ >= 0) {
    const std::uint8_t inputs = ReadModemInputs();
    if (inputs != modem_inputs_) {
      modem_inputs_ = inputs;
      port_->ModemInputsChanged();
    }
  }
  SchedulePoll();
}

}  // namespace machine
