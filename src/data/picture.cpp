/*
 * Converts a picture between the variable's bytes and a Picture, and draws it as text; the pixel
 * bytes are copied as they stand, since both sides pack them alike.
 */
#include "data/picture.h"

#include <algorithm>
#include <cstring>

namespace {

// Code page 437: upper half, lower half, full block.
constexpr char kUpperHalf = '\xDF';
constexpr char kLowerHalf = '\xDC';
constexpr char kFullBlock = '\xDB';

}  // namespace

bool PictureFromData(std::span<const std::uint8_t> data, Picture* picture) {
  if (data.size() != 2 + kPictureBytes) return false;
  // The size word is little-endian: 1008 is stored as F0 03.
  if ((data[0] | data[1] << 8) != static_cast<int>(kPictureBytes)) return false;
  std::memcpy(picture->bits.data(), data.data() + 2, kPictureBytes);
  return true;
}

std::vector<std::uint8_t> PictureData(const Picture& picture) {
  std::vector<std::uint8_t> data(2 + kPictureBytes);
  data[0] = kPictureBytes & 0xFF;
  data[1] = kPictureBytes >> 8;
  std::copy(picture.bits.begin(), picture.bits.end(), data.begin() + 2);
  return data;
}

std::vector<std::string> DrawPicture(const Picture& picture, int columns) {
  const int band = std::clamp(columns, 1, kPictureWidth);
  std::vector<std::string> lines;
  // At 80 columns the bands are pixels 0-79 and 80-127, so 64 lines come back. The clamp keeps
  // band at 1 or more; with 0 this loop would not end.
  for (int left = 0; left < kPictureWidth; left += band) {
    const int right = std::min(left + band, kPictureWidth);
    for (int y = 0; y < kPictureHeight; y += 2) {
      std::string line;
      for (int x = left; x < right; ++x) {
        const bool top = picture.Dark(x, y);
        // The height is odd, so row 62 has no partner and its lower half stays blank.
        const bool bottom = y + 1 < kPictureHeight && picture.Dark(x, y + 1);
        line.push_back(top ? (bottom ? kFullBlock : kUpperHalf) : (bottom ? kLowerHalf : ' '));
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}
