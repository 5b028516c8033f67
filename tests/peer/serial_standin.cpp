// Loaded into link software by LD_PRELOAD: a pseudo-terminal answers the
// serial-port ioctls (TIOCGSERIAL, TIOCSSERIAL) as a 16550A port would, since
// link libraries of before 2023 refuse a tty that does not. Every other ioctl
// goes to the C library.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstring>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const auto real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
  if (request == TIOCGSERIAL) {
    serial_struct port;
    std::memset(&port, 0, sizeof port);
    port.type = PORT_16550A;
    port.baud_base = 115200;
    std::memcpy(arg, &port, sizeof port);
    return 0;
  }
  if (request == TIOCSSERIAL) return 0;
  return real(fd, request, arg);
}
