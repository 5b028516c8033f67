// The message for a host device that cannot be used: it names the device and
// the port it stands behind, and the likely cause with its remedy.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// kModemLines: a tty whose modem lines carry the two-wire cable.
enum class DeviceKind { kParallel, kSerial, kModemLines };

// step is what failed ("open", "claim", "set up"); error is the errno value.
std::string DeviceErrorMessage(DeviceKind kind, std::string_view port, std::string_view device,
                               std::string_view step, int error);

enum class UsbProblem {
  kNotFound,     // no such cable plugged in
  kNotCable,     // the device at the given address is something else
  kAccess,       // the device node may not be opened
  kBusy,         // another program or driver holds the interface
  kUnavailable,  // USB itself cannot be used
  kOther,
};

// cable: "the SilverLink USB cable at USB 3:7", "a SilverLink USB cable";
// detail: what the USB library said.
std::string UsbErrorMessage(std::string_view port, std::string_view cable, std::string_view step,
                            UsbProblem problem, std::string_view detail);

// Where the udev rule that opens the SilverLink to the logged-in user is.
inline constexpr std::string_view kUdevRuleName = "60-kavik-ti.rules";

}  // namespace machine
