#include "machine/host/lines/blacklink_lines.h"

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
  if (!tty_.is_open()) return;
  if (original_lines_ >= 0) {
    int lines = 0;
    if (::ioctl(tty_.fd(), TIOCMGET, &lines) == 0) {
      lines = (lines & ~kOutputs) | (original_lines_ & kOutputs);
      ::ioctl(tty_.fd(), TIOCMSET, &lines);
    }
  }
  tty_.Close();
  original_lines_ = -1;
}

void BlackLinkLines::Fail(const char* step, int error) {
  failed_ = true;
  tty_.Close();
  original_lines_ = -1;
  if (on_failure_) {
    on_failure_(DeviceErrorMessage(DeviceKind::kModemLines, port_name_, device_, step, error));
  }
}

bool BlackLinkLines::Ready() {
  if (tty_.is_open()) return true;
  if (failed_) return false;
  if (const int error = tty_.Open(device_); error != 0) {
    Fail("open", error);
    return false;
  }
  if (::isatty(tty_.fd()) == 0) {
    Fail("use", ENOTTY);
    return false;
  }
  // Nobody else may open it while the link runs, nor use it now.
  if (const int error = tty_.Hold(); error != 0) {
    Fail("lock", error);
    return false;
  }
  int lines = 0;
  if (::ioctl(tty_.fd(), TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return false;
  }
  original_lines_ = lines;
  if (!SetLines(data_)) return false;
  // A port whose outputs do not take what was set cannot carry the cable.
  if (::ioctl(tty_.fd(), TIOCMGET, &lines) != 0) {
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
  if (::ioctl(tty_.fd(), TIOCMGET, &lines) != 0) {
    Fail("read the modem lines of", errno);
    return false;
  }
  lines = (lines & ~kOutputs) | OutputsFor(data);
  if (::ioctl(tty_.fd(), TIOCMSET, &lines) != 0) {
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
  if (!tty_.is_open()) {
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
  if (::ioctl(tty_.fd(), TIOCMGET, &lines) != 0) {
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
