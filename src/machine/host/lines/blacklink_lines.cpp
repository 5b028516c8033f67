#include "machine/host/lines/blacklink_lines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host/run/device_error.h"

namespace machine {
namespace {

constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;

int OutputsFor(int data) {
  return ((data & 1) != 0 ? TIOCM_DTR : 0) | ((data & 2) != 0 ? TIOCM_RTS : 0);
}

}  // namespace

BlackLinkLines::BlackLinkLines(std::string port_name, std::string device,
                               std::function<void(const std::string&)> on_failure)
    : port_name_(std::move(port_name)),
      device_(std::move(device)),
      on_failure_(std::move(on_failure)) {}

BlackLinkLines::~BlackLinkLines() { Release(); }

void BlackLinkLines::Release() {
  if (fd_ < 0) return;
  if (original_lines_ >= 0) {
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) == 0) {
      lines = (lines & ~kOutputs) | (original_lines_ & kOutputs);
      ::ioctl(fd_, TIOCMSET, &lines);
    }
  }
  ::ioctl(fd_, TIOCNXCL);
  // Closing drops the lock.
  ::close(fd_);
  fd_ = -1;
  original_lines_ = -1;
}

void BlackLinkLines::Fail(const char* step, int error) {
  failed_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  original_lines_ = -1;
  if (on_failure_) {
    on_failure_(DeviceErrorMessage(DeviceKind::kModemLines, port_name_, device_, step, error));
  }
}

bool BlackLinkLines::Ready() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  // Non-blocking, so that the open does not wait for a carrier.
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    Fail("open", errno);
    return false;
  }
  if (::isatty(fd_) == 0) {
    Fail("use", ENOTTY);
    return false;
  }
  // Nobody else may open it while the link runs, nor use it now.
  if (::ioctl(fd_, TIOCEXCL) != 0) {
    Fail("hold", errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    Fail("lock", errno);
    return false;
  }
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return false;
  }
  original_lines_ = lines;
  if (!SetLines(data_)) return false;
  // A port whose outputs do not take what was set cannot carry the cable.
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return false;
  }
  if ((lines & kOutputs) != OutputsFor(data_)) {
    Fail("switch the modem lines of", EIO);
    return false;
  }
  return true;
}

bool BlackLinkLines::SetLines(std::uint8_t data) {
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return false;
  }
  lines = (lines & ~kOutputs) | OutputsFor(data);
  if (::ioctl(fd_, TIOCMSET, &lines) != 0) {
    Fail("switch the modem lines of", errno);
    return false;
  }
  data_ = data & 0x03;
  return true;
}

void BlackLinkLines::WriteData(std::uint8_t value) {
  // The emulated port hands its power-on data to a plug; the tty stays closed
  // until the program itself writes.
  if (!plugged_) {
    plugged_ = true;
    return;
  }
  if (fd_ < 0) {
    data_ = value & 0x03;
    Ready();
    return;
  }
  if ((value & 0x03) == data_) return;
  SetLines(value);
}

std::uint8_t BlackLinkLines::ReadStatus() {
  if (!Ready()) return 0x30;
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return 0x30;
  }
  return static_cast<std::uint8_t>(((lines & TIOCM_DSR) != 0 ? 0x20 : 0) |
                                   ((lines & TIOCM_CTS) != 0 ? 0x10 : 0));
}

bool BlackLinkLines::Probe() {
  const bool ready = Ready();
  Release();
  failed_ = false;
  return ready;
}

}  // namespace machine
