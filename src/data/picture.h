// The calculator's picture variable: a 2-byte size (1008) then 128 x 63
// pixels, 16 bytes a row, top row first, the leftmost pixel in the high bit,
// a set bit dark.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kPictureWidth = 128;
inline constexpr int kPictureHeight = 63;
inline constexpr int kPictureRowBytes = kPictureWidth / 8;
inline constexpr std::size_t kPictureBytes = kPictureRowBytes * kPictureHeight;  // 1008

struct Picture {
  std::array<std::uint8_t, kPictureBytes> bits{};

  bool Dark(int x, int y) const {
    return (bits[static_cast<std::size_t>(y * kPictureRowBytes + x / 8)] & (0x80 >> (x % 8))) != 0;
  }
  void Set(int x, int y, bool dark) {
    std::uint8_t& byte = bits[static_cast<std::size_t>(y * kPictureRowBytes + x / 8)];
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    byte = dark ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
  }
};

// The picture in a variable's data; false when the data is not one.
bool PictureFromData(std::span<const std::uint8_t> data, Picture* picture);
std::vector<std::uint8_t> PictureData(const Picture& picture);

// The picture drawn with code page 437 block characters, two pixel rows a
// text row (32 rows, the last one half), at most columns pixels wide: a
// picture wider than that is drawn in bands one below the other.
std::vector<std::string> DrawPicture(const Picture& picture, int columns);
