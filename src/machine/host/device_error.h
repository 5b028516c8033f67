// The message for a host device that cannot be used: it names the device and
// the port it stands behind, and the likely cause with its remedy.
#pragma once

#include <string>
#include <string_view>

namespace machine {

enum class DeviceKind { kParallel, kSerial };

// step is what failed ("open", "claim", "set up"); error is the errno value.
std::string DeviceErrorMessage(DeviceKind kind, std::string_view port, std::string_view device,
                               std::string_view step, int error);

}  // namespace machine
