#include "machine/host/lines/exclusive_tty.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace machine {

int HoldTtyExclusively(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  // A device that knows no exclusive mode is still held by the lock.
  ::ioctl(fd, TIOCEXCL);
  return 0;
}

void LetTtyGo(int fd) { ::ioctl(fd, TIOCNXCL); }

}  // namespace machine
