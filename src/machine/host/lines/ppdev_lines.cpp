#include "machine/host/lines/ppdev_lines.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host/run/device_error.h"

namespace machine {

PpdevLines::PpdevLines(std::string port_name, std::string device,
                       std::function<void(const std::string&)> on_failure)
    : port_name_(std::move(port_name)),
      device_(std::move(device)),
      on_failure_(std::move(on_failure)) {}

PpdevLines::~PpdevLines() { Release(); }

void PpdevLines::Release() {
  if (!fd_.valid()) return;
  if (claimed_) ::ioctl(fd_.get(), PPRELEASE);
  fd_.Reset();
  claimed_ = false;
}

void PpdevLines::Fail(const char* step, int error) {
  failed_ = true;
  fd_.Reset();
  claimed_ = false;
  if (on_failure_) {
    on_failure_(DeviceErrorMessage(DeviceKind::kParallel, port_name_, device_, step, error));
  }
}

bool PpdevLines::Ready() {
  if (claimed_) return true;
  if (failed_) return false;
  fd_.Reset(::open(device_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd_.valid()) {
    Fail("open", errno);
    return false;
  }
  // Exclusive: a second run on the same port fails its claim at once
  // instead of taking turns on the wire with the first.
  if (::ioctl(fd_.get(), PPEXCL) != 0) {
    Fail("claim", errno);
    return false;
  }
  if (::ioctl(fd_.get(), PPCLAIM) != 0) {
    Fail("claim", errno);
    return false;
  }
  claimed_ = true;
  // A port left in reverse (input) mode would not drive the lines; ports
  // without a direction bit refuse this, which is fine.
  int forward = 0;
  ::ioctl(fd_.get(), PPDATADIR, &forward);
  return true;
}

void PpdevLines::WriteData(std::uint8_t value) {
  // The emulated port hands its power-on data to a plug; the host port keeps
  // what it holds (and stays closed) until the program itself writes.
  if (!plugged_) {
    plugged_ = true;
    return;
  }
  if (!Ready()) return;
  unsigned char data = value;
  if (::ioctl(fd_.get(), PPWDATA, &data) != 0) Fail("write to", errno);
}

std::uint8_t PpdevLines::ReadStatus() {
  if (!Ready()) return 0x30;
  unsigned char status = 0;
  if (::ioctl(fd_.get(), PPRSTATUS, &status) != 0) {
    Fail("read from", errno);
    return 0x30;
  }
  return status;
}

}  // namespace machine
