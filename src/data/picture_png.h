// Pictures as PNG files, both ways, in memory (libpng): written 128 x 63 at
// one bit a pixel, dark black; read from any PNG of 128 x 63, or 128 x 64
// with the last row dropped, a pixel dark when it is opaque and darker than
// middle grey.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/picture.h"

// False with a message when the bytes are no PNG or not of a picture's size.
bool DecodePicturePng(std::span<const std::uint8_t> png, Picture* picture, std::string* message);
bool EncodePicturePng(const Picture& picture, std::vector<std::uint8_t>* png);
