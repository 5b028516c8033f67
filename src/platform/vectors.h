// The interrupt vector table. A handler is a plain function; the machine calls
// it when the interrupt controller delivers its line.
#pragma once

#include <cstdint>

using InterruptHandler = void (*)();

InterruptHandler GetInterruptVector(std::uint8_t number);
void SetInterruptVector(std::uint8_t number, InterruptHandler handler);
