#include "machine/host/lines/link_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/host/run/device_error.h"

namespace machine {
namespace {

// 10 bits a character (start, 8 data, stop) at 9600 baud.
constexpr std::int64_t kByteTimeNs9600 = 10 * 1'000'000'000LL / 9600;

// The device majors of the far sides of Linux pseudo-terminals (/dev/pts/N).
constexpr unsigned kPtyFirstMajor = 136;
constexpr unsigned kPtyLastMajor = 143;

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<LinkTty> LinkTty::OpenNewPty(std::string* error) {
  std::unique_ptr<LinkTty> line(new LinkTty);
  line->master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!line->master_.valid()) {
    *error = Failure("cannot open a new pseudo-terminal", errno);
    return nullptr;
  }
  const int master = line->master_.get();
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    *error = Failure("cannot set up a new pseudo-terminal", errno);
    return nullptr;
  }
  const char* slave = ::ptsname(master);
  if (slave == nullptr) {
    *error = Failure("cannot name the new pseudo-terminal", errno);
    return nullptr;
  }
  line->name_ = slave;
  // Not held: the other side must be free to open it.
  if (const int failed = line->held_slave_.Open(line->name_); failed != 0) {
    *error = Failure("cannot open " + line->name_, failed);
    return nullptr;
  }
  if (const int failed = line->held_slave_.SetRaw(); failed != 0) {
    *error = Failure("cannot set up " + line->name_, failed);
    return nullptr;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return line;
}

std::unique_ptr<LinkTty> LinkTty::OpenLine(const std::string& path, std::string* error) {
  std::unique_ptr<LinkTty> line(new LinkTty);
  line->name_ = path;
  HostTty& tty = line->line_;
  if (const int failed = tty.Open(path); failed != 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "open", failed);
    return nullptr;
  }
  // Nobody else may open it while the calculator answers on it.
  if (const int failed = tty.Hold(); failed != 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "lock", failed);
    return nullptr;
  }
  if (const int failed = tty.SetRaw(); failed != 0) {
    *error = DeviceErrorMessage(DeviceKind::kSerial, "--line", path, "set up", failed);
    return nullptr;
  }
  // A cable powered from the port's modem lines gets its power; ports
  // without them refuse, and the data flows all the same.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(tty.fd(), TIOCMBIS, &lines);
  // A pseudo-terminal has no baud rate: its bytes pass at once.
  struct stat info {};
  const bool pty = ::fstat(tty.fd(), &info) == 0 && major(info.st_rdev) >= kPtyFirstMajor &&
                   major(info.st_rdev) <= kPtyLastMajor;
  line->byte_time_ns_ = pty ? 0 : kByteTimeNs9600;
  return line;
}

LinkTty::~LinkTty() {
  // What is still on its way leaves before the settings go back.
  if (line_.is_open()) ::tcdrain(line_.fd());
}

int LinkTty::fd() const { return master_.valid() ? master_.get() : line_.fd(); }

long LinkTty::Read(std::uint8_t* buffer, std::size_t size, std::string* error) {
  for (;;) {
    const ssize_t got = ::read(fd(), buffer, size);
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
    const ssize_t put = ::write(fd(), &value, 1);
    if (put == 1) return 1;
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    *error = Failure("cannot write to " + name_, put < 0 ? errno : EIO);
    return -1;
  }
}

void LinkTty::DiscardUnread() {
  if (held_slave_.is_open()) {
    ::tcflush(held_slave_.fd(), TCIFLUSH);
  } else {
    ::tcflush(fd(), TCOFLUSH);
  }
}

void LinkTty::Drain() {
  if (byte_time_ns_ > 0) ::tcdrain(fd());
}

}  // namespace machine
