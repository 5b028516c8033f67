// Stands in for the kernel's ppdev driver, loaded into the built program with
// LD_PRELOAD: a regular file mapped as a parallel port answers the ppdev
// ioctls. A claim holds an advisory lock on the file, exclusive after PPEXCL,
// so two programs on one such "port" meet as on a real one: an exclusive
// claim fails with EBUSY while another program holds the port, and any claim
// fails while another holds it exclusively. Every other ioctl goes to the C
// library. Set through the environment:
//   KAVIK_STANDIN_PPDEV  unset: the lines read as nothing plugged in;
//                        calculator: a parallel two-wire cable to the virtual
//                        TI-86's two-wire end, the data register driving the
//                        lines and the status register reading them as the
//                        emulated port does (every such "port" of the process
//                        leads to the one calculator)
// and, with the calculator, the settings of standin_calculator.h.
#include <dlfcn.h>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <memory>

#include "machine/parallel_port.h"
#include "standin/standin_calculator.h"

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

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

struct Cable {
  std::unique_ptr<standin::StandInCalculator> calculator;
  std::unique_ptr<machine::ParallelLines> lines;
};

// Null without the calculator: nothing plugged in.
Cable* TheCable() {
  static Cable* cable = []() -> Cable* {
    const auto mode = standin::Env("KAVIK_STANDIN_PPDEV");
    if (!mode || *mode != "calculator") return nullptr;
    auto* made = new Cable;
    made->calculator = std::make_unique<standin::StandInCalculator>();
    made->lines = made->calculator->calc().TwoWireEnd();
    made->lines->WriteData(0x03);  // a port's lines start released
    return made;
  }();
  return cable;
}

void WriteData(std::uint8_t value) {
  Cable* cable = TheCable();
  if (cable == nullptr) return;
  cable->lines->WriteData(value);
  cable->calculator->Keep();
}

std::uint8_t ReadStatus() {
  Cable* cable = TheCable();
  return cable != nullptr ? cable->lines->ReadStatus() : 0x30;  // both lines high: nobody there
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const auto next = reinterpret_cast<IoctlFunction>(::dlsym(RTLD_NEXT, "ioctl"));
  const bool ppdev = request == PPEXCL || request == PPCLAIM || request == PPRELEASE ||
                     request == PPWDATA || request == PPRSTATUS || request == PPDATADIR;
  if (!ppdev || !IsStandIn(fd)) return next(fd, request, arg);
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
      if (Cable* cable = TheCable()) cable->calculator->Keep();
      ::flock(fd, LOCK_UN);
      return 0;
    case PPWDATA:
      WriteData(*static_cast<const unsigned char*>(arg));
      return 0;
    case PPRSTATUS:
      *static_cast<unsigned char*>(arg) = ReadStatus();
      return 0;
    default:
      return 0;
  }
}
