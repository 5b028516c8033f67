#include "machine/host/run/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace machine {
namespace {

constexpr int kRetryMs = 20;

void SleepMs(int ms) {
  timespec pause{0, static_cast<long>(ms) * 1'000'000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool LocksFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int LockFile(const std::string& path, int wait_ms) {
  for (int waited = 0;; waited += kRetryMs) {
    // Never waits in open() nor takes a terminal: a FIFO or a device put
    // there is refused below, not opened for use.
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // A file that may only be read can still be used, and locked.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0) return -1;
    int error = EWOULDBLOCK;
    if (struct stat info{}; ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The holder may have replaced the file before it let go; the lock
      // counts only on the file the name now stands for.
      if (LocksFile(fd, path)) return fd;
    } else {
      error = errno;
    }
    ::close(fd);
    if (error != EWOULDBLOCK || waited >= wait_ms) {
      errno = error;
      return -1;
    }
    SleepMs(kRetryMs);
  }
}

}  // namespace machine
