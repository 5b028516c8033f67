#include "machine/host/run/device_error.h"

#include <cerrno>
#include <cstring>

namespace machine {
namespace {

std::string ModemLinesCause(int error) {
  switch (error) {
    case ENOTTY:
    case EINVAL:
    case EIO:
    case EPROTO:
      return "its modem lines cannot be switched: the black cable needs a serial port that "
             "drives DTR and RTS and reads DSR and CTS (a PC's own port; most USB-serial "
             "adapters cannot, or not fast enough)";
    default:
      return {};
  }
}

std::string Cause(DeviceKind kind, int error) {
  if (kind == DeviceKind::kModemLines) {
    if (std::string cause = ModemLinesCause(error); !cause.empty()) return cause;
  }
  const bool parallel = kind == DeviceKind::kParallel;
  switch (error) {
    case EWOULDBLOCK:
      return "it is held by another program (close the other link or terminal program)";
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

std::string UsbErrorMessage(std::string_view port, std::string_view cable, std::string_view step,
                            UsbProblem problem, std::string_view detail) {
  std::string message = problem == UsbProblem::kNotFound ? "cannot find " : "cannot ";
  if (problem != UsbProblem::kNotFound) {
    message.append(step);
    message += " ";
  }
  message.append(cable);
  message += " for ";
  message.append(port);
  message += ": ";
  message.append(detail);
  message += "; ";
  switch (problem) {
    case UsbProblem::kNotFound:
      message += "plug the cable in (lsusb lists it as 0451:e001), or map ";
      message.append(port);
      message += " to another device";
      break;
    case UsbProblem::kNotCable:
      message +=
          "the device there is no SilverLink (lsusb lists the cable as 0451:e001 with "
          "its bus and device number)";
      break;
    case UsbProblem::kAccess:
      message += "you may not use it: install the udev rule ";
      message.append(kUdevRuleName);
      message +=
          " (cmake --install puts it into lib/udev/rules.d; else copy it to "
          "/etc/udev/rules.d), run sudo udevadm control --reload, then plug the cable "
          "in again";
      break;
    case UsbProblem::kBusy:
      message += "another program holds the cable (other link software): end it and try again";
      break;
    case UsbProblem::kUnavailable:
      message += "is /dev/bus/usb there? (a container may lack it)";
      break;
    case UsbProblem::kOther:
      message += "plug the cable in again and retry";
      break;
  }
  return message;
}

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
