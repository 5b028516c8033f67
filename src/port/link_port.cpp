#include "port/link_port.h"

// Module state; the byte operations come with the link port layer.
std::array<std::uint16_t, 4> LptBase{};
std::uint16_t DataPort = 0;
std::uint16_t StatusPort = 0;
std::array<std::uint8_t, 5> ComUseCount{};
std::uint8_t* TransferBuffer = nullptr;

void FreeTransferBuffer() {
  delete[] TransferBuffer;
  TransferBuffer = nullptr;
}
