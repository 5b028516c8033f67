#include "port/com_ports.h"

std::array<std::uint8_t, 5> ComUseCount{};
