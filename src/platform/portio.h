// Port I/O and the interrupt flag: how the program reaches the parallel port,
// the UARTs and the interrupt controller.
#pragma once

#include <cstdint>

std::uint8_t PortIn(std::uint16_t addr);
void PortOut(std::uint16_t addr, std::uint8_t value);
void DisableInterrupts();
void EnableInterrupts();
