// A stand-in for the modem-line ioctls of one tty, loaded by LD_PRELOAD into
// the built program: on that tty, DTR and RTS drive the two lines of the
// virtual TI-86's two-wire end (asserted = released) and DSR and CTS read
// them, as the black serial cable wires them. Every other call goes on to the
// system. Set through the environment:
//   KAVIK_STANDIN_MODEM_TTY  the tty (a pseudo-terminal will do)
//   KAVIK_STANDIN_MODEM      follow (default); stuck: the outputs never change
//                            (an adapter without modem lines); refuse: setting
//                            them fails
// and the calculator's settings of standin_calculator.h.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>

#include "machine/parallel_port.h"
#include "standin/standin_calculator.h"

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

struct ModemLines {
  std::string mode = "follow";
  dev_t device = 0;
  bool have_device = false;
  int outputs = TIOCM_DTR | TIOCM_RTS;  // raised by the open
  std::unique_ptr<standin::StandInCalculator> calculator;
  std::unique_ptr<machine::ParallelLines> lines;
};

ModemLines& Modem() {
  static ModemLines* modem = [] {
    auto* made = new ModemLines;
    if (auto mode = standin::Env("KAVIK_STANDIN_MODEM")) made->mode = *mode;
    if (auto tty = standin::Env("KAVIK_STANDIN_MODEM_TTY")) {
      struct stat info {};
      if (::stat(tty->c_str(), &info) == 0) {
        made->device = info.st_rdev;
        made->have_device = true;
      }
    }
    return made;
  }();
  return *modem;
}

bool IsCableTty(int fd) {
  ModemLines& modem = Modem();
  struct stat info {};
  return modem.have_device && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
         info.st_rdev == modem.device;
}

machine::ParallelLines& Lines() {
  ModemLines& modem = Modem();
  if (!modem.lines) {
    modem.calculator = std::make_unique<standin::StandInCalculator>();
    modem.lines = modem.calculator->calc().TwoWireEnd();
    modem.lines->WriteData(0x03);
  }
  return *modem.lines;
}

void Drive(int outputs) {
  ModemLines& modem = Modem();
  if (modem.mode == "stuck") return;
  modem.outputs = outputs & (TIOCM_DTR | TIOCM_RTS);
  Lines().WriteData(static_cast<std::uint8_t>(((modem.outputs & TIOCM_DTR) != 0 ? 1 : 0) |
                                              ((modem.outputs & TIOCM_RTS) != 0 ? 2 : 0)));
  modem.calculator->Keep();
}

int Read() {
  ModemLines& modem = Modem();
  const std::uint8_t status = Lines().ReadStatus();
  const int outputs = modem.mode == "stuck" ? 0 : modem.outputs;
  return outputs | ((status & 0x20) != 0 ? TIOCM_DSR : 0) | ((status & 0x10) != 0 ? TIOCM_CTS : 0);
}

int ModemIoctl(unsigned long request, int* bits) {
  ModemLines& modem = Modem();
  const bool setting = request != TIOCMGET;
  if (setting && modem.mode == "refuse") {
    errno = EINVAL;
    return -1;
  }
  switch (request) {
    case TIOCMGET:
      *bits = Read();
      return 0;
    case TIOCMSET:
      Drive(*bits);
      return 0;
    case TIOCMBIS:
      Drive(modem.outputs | *bits);
      return 0;
    default:  // TIOCMBIC
      Drive(modem.outputs & ~*bits);
      return 0;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) &&
      IsCableTty(fd)) {
    return ModemIoctl(request, static_cast<int*>(argument));
  }
  static const IoctlFunction next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, argument);
}
