#include "machine/host/device_error.h"

#include <cerrno>
#include <cstring>

namespace machine {
namespace {

std::string Cause(DeviceKind kind, int error) {
  const bool parallel = kind == DeviceKind::kParallel;
  switch (error) {
    case EACCES:
    case EPERM:
      return parallel ? "you may not use it: add yourself to the lp group "
                        "(sudo usermod -aG lp $USER) and log in again"
                      : "you may not use it: add yourself to the dialout group "
                        "(sudo usermod -aG dialout $USER) and log in again";
    case ENOENT:
      return parallel ? "there is no such device (is the ppdev module loaded? sudo modprobe ppdev)"
                      : "there is no such device (is the USB-serial adapter plugged in?)";
    case EBUSY:
      return parallel ? "the parallel port is held by another driver or program "
                        "(another run on the same cable, or the lp printer driver: sudo rmmod lp)"
                      : "another program holds the port (another run on the same cable, a "
                        "getty, ModemManager or a terminal program)";
    case ENXIO:
    case ENODEV:
    case EIO:
      return parallel ? "no parallel port answers behind it (sudo modprobe parport_pc ppdev)"
                      : "no serial port answers behind it";
    case ENOTTY:
    case EINVAL:
      return parallel ? "it is not a parallel port device (use /dev/parportN)"
                      : "it is not a serial port (use /dev/ttyS0, /dev/ttyUSB0 ...)";
    default:
      return "the device refused it";
  }
}

}  // namespace

std::string DeviceErrorMessage(DeviceKind kind, std::string_view port, std::string_view device,
                               std::string_view step, int error) {
  std::string message = "cannot ";
  message.append(step);
  message += " ";
  message.append(device);
  message += " for ";
  message.append(port);
  message += ": ";
  message += std::strerror(error);
  message += "; ";
  message += Cause(kind, error);
  return message;
}

}  // namespace machine
