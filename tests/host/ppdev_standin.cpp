// Stands in for the kernel's ppdev driver, loaded into the built program with
// LD_PRELOAD: a regular file mapped as a parallel port answers the ppdev
// ioctls. A claim holds an advisory lock on the file, exclusive after PPEXCL,
// so two programs on one such "port" meet as on a real one: an exclusive
// claim fails with EBUSY while another program holds the port, and any claim
// fails while another holds it exclusively. The lines read as nothing
// plugged in. Every other ioctl goes to the C library.
#include <dlfcn.h>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

constexpr int kMaxFd = 1024;
bool exclusive[kMaxFd];

bool IsStandIn(int fd) {
  struct stat info {};
  return fd >= 0 && fd < kMaxFd && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int Refuse(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const auto real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
  const bool ppdev = request == PPEXCL || request == PPCLAIM || request == PPRELEASE ||
                     request == PPWDATA || request == PPRSTATUS || request == PPDATADIR;
  if (!ppdev || !IsStandIn(fd)) return real(fd, request, arg);
  switch (request) {
    case PPEXCL:
      exclusive[fd] = true;
      return 0;
    case PPCLAIM:
      // An exclusive claim wants the port alone; a shared one only no
      // exclusive holder.
      if (::flock(fd, (exclusive[fd] ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return Refuse(EBUSY);
      return 0;
    case PPRELEASE:
      ::flock(fd, LOCK_UN);
      return 0;
    case PPRSTATUS:
      *static_cast<unsigned char*>(arg) = 0x30;  // both lines high: nobody there
      return 0;
    default:
      return 0;
  }
}
