#include "machine/host/lines/host_tty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace machine {
namespace {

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

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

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

void MakeRawModes(const SerialFormat& format, termios* modes) {
  cfmakeraw(modes);
  modes->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
#ifdef CMSPAR
  modes->c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  modes->c_cflag |= kSizes[format.line_control & 0x03] | CLOCAL | CREAD;
  if ((format.line_control & 0x04) != 0) modes->c_cflag |= CSTOPB;
  if ((format.line_control & 0x08) != 0) {
    modes->c_cflag |= PARENB;
    if ((format.line_control & 0x10) == 0) modes->c_cflag |= PARODD;
#ifdef CMSPAR
    if ((format.line_control & 0x20) != 0) modes->c_cflag |= CMSPAR;
#endif
  }
  modes->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  modes->c_cc[VMIN] = 0;
  modes->c_cc[VTIME] = 0;
  const speed_t speed = NearestSpeed(format.divisor);
  cfsetispeed(modes, speed);
  cfsetospeed(modes, speed);
}

int HostTty::Failed(int error) {
  Close();
  return error;
}

int HostTty::Open(const std::string& path) {
  Close();
  // Non-blocking, so that the open does not wait for a carrier.
  fd_.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return fd_.valid() ? 0 : errno;
}

int HostTty::Hold() {
  if (::flock(fd(), LOCK_EX | LOCK_NB) != 0) return Failed(errno);
  exclusive_ = ::ioctl(fd(), TIOCEXCL) == 0;
  return 0;
}

int HostTty::SetRaw(const SerialFormat& format) {
  if (!have_original_) {
    if (::tcgetattr(fd(), &original_) != 0) return Failed(errno);
    have_original_ = true;
  }
  termios modes = original_;
  MakeRawModes(format, &modes);
  if (::tcsetattr(fd(), TCSANOW, &modes) != 0) return Failed(errno);
  return 0;
}

void HostTty::Close() {
  if (!fd_.valid()) return;
  if (have_original_) ::tcsetattr(fd(), TCSANOW, &original_);
  if (exclusive_) ::ioctl(fd(), TIOCNXCL);
  have_original_ = false;
  exclusive_ = false;
  fd_.Reset();
}

}  // namespace machine
