#include "machine/host/lines/link_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/host/run/device_error.h"

namespace machine {
namespace {

// 10 bits a character (start, 8 data, stop) at 9600 baud.
constexpr std::int64_t kByteTimeNs9600 = 10 * 1'000'000'000LL / 9600;

// The device majors of the far sides of Linux pseudo-terminals (/dev/pts/N).
constexpr unsigned kPtyFirstMajor = 136;
constexpr unsigned kPtyLastMajor = 143;

void MakeRaw(termios* modes) {
  cfmakeraw(modes);
  modes->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
  modes->c_cflag |= CS8 | CLOCAL | CREAD;
  modes->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  modes->c_cc[VMIN] = 0;
  modes->c_cc[VTIME] = 0;
}

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<LinkTty> LinkTty::OpenNewPty(std::string* error) {
  std::unique_ptr<LinkTty> line(new LinkTty);
  line->fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line->fd_ < 0) {
    *error = Failure("cannot open a new pseudo-terminal", errno);
    return nullptr;
  }
  if (::grantpt(line->fd_) != 0 || ::unlockpt(line->fd_) != 0) {
    *error = Failure("cannot set up a new pseudo-terminal", errno);
    return nullptr;
  }
  const char* slave = ::ptsname(line->fd_);
  if (slave == nullptr) {
    *error = Failure("cannot name the new pseudo-terminal", errno);
    return nullptr;
  }
  line->name_ = slave;
  line->held_slave_ = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios modes{};
  if (line->held_slave_ < 0 || ::tcgetattr(line->held_slave_, &modes) != 0) {
    *error = Failure("cannot open " + line->name_, errno);
    return nullptr;
  }
  MakeRaw(&modes);
  cfsetspeed(&modes, B9600);
  if (::tcsetattr(line->held_slave_, TCSANOW, &modes) != 0) {
    *error = Failure("cannot set up " + line->name_, errno);
    return nullptr;
  }
  ::fcntl(line->fd_, F_SETFL, ::fcntl(line->fd_, F_GETFL) | O_NONBLOCK);
  return line;
}

std::unique_ptr<LinkTty> LinkTty::OpenLine(const std::string& path, std::string* error) {
  std::unique_ptr<LinkTty> line(new LinkTty);
  line->name_ = path;
  line->fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line->fd_ < 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "open", errno);
    return nullptr;
  }
  if (::tcgetattr(line->fd_, &line->original_) != 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "set up", errno);
    return nullptr;
  }
  line->restore_ = true;
  // Nobody else may open it while the calculator answers on it.
  ::ioctl(line->fd_, TIOCEXCL);
  termios modes = line->original_;
  MakeRaw(&modes);
  cfsetispeed(&modes, B9600);
  cfsetospeed(&modes, B9600);
  if (::tcsetattr(line->fd_, TCSANOW, &modes) != 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "set up", errno);
    return nullptr;
  }
  // A cable powered from the port's modem lines gets its power; ports
  // without them refuse, and the data flows all the same.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(line->fd_, TIOCMBIS, &lines);
  // A pseudo-terminal has no baud rate: its bytes pass at once.
  struct stat info {};
  const bool pty = ::fstat(line->fd_, &info) == 0 && major(info.st_rdev) >= kPtyFirstMajor &&
                   major(info.st_rdev) <= kPtyLastMajor;
  line->byte_time_ns_ = pty ? 0 : kByteTimeNs9600;
  return line;
}

LinkTty::~LinkTty() {
  if (fd_ >= 0) {
    if (restore_) {
      ::tcdrain(fd_);
      ::ioctl(fd_, TIOCNXCL);
      ::tcsetattr(fd_, TCSANOW, &original_);
    }
    ::close(fd_);
  }
  if (held_slave_ >= 0) ::close(held_slave_);
}

long LinkTty::Read(std::uint8_t* buffer, std::size_t size, std::string* error) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) return static_cast<long>(got);
    // A raw tty reads 0 bytes, rather than EAGAIN, when none are waiting.
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == EINTR) continue;
    *error = Failure("cannot read from " + name_, errno);
    return -1;
  }
}

int LinkTty::WriteByte(std::uint8_t value, std::string* error) {
  for (;;) {
    const ssize_t put = ::write(fd_, &value, 1);
    if (put == 1) return 1;
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    *error = Failure("cannot write to " + name_, put < 0 ? errno : EIO);
    return -1;
  }
}

void LinkTty::DiscardUnread() {
  if (held_slave_ >= 0) {
    ::tcflush(held_slave_, TCIFLUSH);
  } else {
    ::tcflush(fd_, TCOFLUSH);
  }
}

void LinkTty::Drain() {
  if (byte_time_ns_ > 0) ::tcdrain(fd_);
}

}  // namespace machine
