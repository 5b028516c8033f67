// A one-bit grey PNG made in memory by libpng: the screen capture and the
// calculator's pictures share it.
#pragma once

#include <cstdint>
#include <vector>

// bits: height rows of width / 8 bytes, top row first, a set bit a dark
// pixel. False when libpng fails.
bool EncodeOneBitPng(const std::uint8_t* bits, int width, int height,
                     std::vector<std::uint8_t>* png);
