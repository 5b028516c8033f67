// Pictures: the variable's bytes, block drawing, PNG both ways.
#include "data/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include "data/picture_png.h"

namespace {

// The slanted dots repeat every nine columns, since 9 * 7 = 63 is the picture's height. With the
// solid left edge and the one dot in the far corner, the pattern is not symmetrical, so a
// mirrored, shifted or cropped picture would not compare equal.
Picture Pattern() {
  Picture p;
  for (int x = 0; x < kPictureWidth; ++x) p.Set(x, (x * 7) % kPictureHeight, true);
  for (int y = 0; y < kPictureHeight; ++y) p.Set(0, y, true);
  p.Set(127, 62, true);
  return p;
}

// Pixel (9, 1) is in byte 1 * 16 + 9 / 8 = 17, under the mask 0x80 >> 1 = 0x40. The last pixel,
// (127, 62), is the lowest bit of byte 62 * 16 + 15 = 1007.
TEST(Picture, PixelsLieHighBitLeftmostSixteenBytesARow) {
  Picture p;
  p.Set(0, 0, true);
  p.Set(9, 1, true);
  p.Set(127, 62, true);
  EXPECT_EQ(p.bits[0], 0x80);
  EXPECT_EQ(p.bits[17], 0x40);
  EXPECT_EQ(p.bits[1007], 0x01);
  const std::vector<std::uint8_t> data = PictureData(p);
  // The 1008 pixel bytes follow a two-byte length, low byte first: 0x03F0 is 1008.
  ASSERT_EQ(data.size(), 1010u);
  EXPECT_EQ(data[0], 0xF0);
  EXPECT_EQ(data[1], 0x03);
  Picture back;
  ASSERT_TRUE(PictureFromData(data, &back));
  EXPECT_EQ(back.bits, p.bits);
  std::vector<std::uint8_t> wrong = data;
  // The length now says 1007 while 1008 bytes follow. The next check does the reverse, keeping the
  // length and dropping the last byte.
  wrong[0] = 0xEF;
  EXPECT_FALSE(PictureFromData(wrong, &back));
  EXPECT_FALSE(PictureFromData(std::span(data).first(1009), &back));
}

TEST(Picture, TwoPixelRowsATextRowInBlocks) {
  Picture p;
  p.Set(0, 0, true);                     // upper half
  p.Set(1, 1, true);                     // lower half
  p.Set(2, 0, true), p.Set(2, 1, true);  // full
  p.Set(3, 62, true);                    // the last row: an upper half alone
  const std::vector<std::string> full = DrawPicture(p, 128);
  // 63 pixel rows pair up into 32 text rows, the last of them with no lower half.
  ASSERT_EQ(full.size(), 32u);
  EXPECT_EQ(full[0], "\xDF\xDC\xDB" + std::string(125, ' '));
  EXPECT_EQ(full[31], "   \xDF" + std::string(124, ' '));

  // At half the width the picture is split into two bands of 32 text rows, left half first. Row 32
  // opens the right half, which is blank because no pixel set here lies beyond x = 3.
  const std::vector<std::string> bands = DrawPicture(p, 64);
  ASSERT_EQ(bands.size(), 64u);
  EXPECT_EQ(bands[0], "\xDF\xDC\xDB" + std::string(61, ' '));
  EXPECT_EQ(bands[32], std::string(64, ' '));
}

// A PNG drawn by libpng here, in the form a paint program might save.
std::vector<std::uint8_t> RgbaPng(int width, int height, const Picture& dark) {
  std::vector<std::uint8_t> bytes;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // Every byte 0xFF means opaque white, so the drawing loop only has to change the three colour
  // bytes of dark pixels and can leave alpha alone.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4), 0xFF);
  // The bounds keep Dark within the picture when the image is larger. In a 64-row image the last
  // row therefore stays white.
  for (int y = 0; y < std::min(height, kPictureHeight); ++y) {
    for (int x = 0; x < std::min(width, kPictureWidth); ++x) {
      if (!dark.Dark(x, y)) continue;
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
      p[0] = 0x20, p[1] = 0x30, p[2] = 0x10;  // dark green, opaque
    }
  }
  png_alloc_size_t size = 0;
  // This libpng macro takes the image and the size themselves, not their addresses. It yields a
  // size for the buffer; the write then sets size to the bytes really used, hence the second
  // resize.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  bytes.resize(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

TEST(PicturePng, WrittenAndReadBackPixelForPixel) {
  const Picture p = Pattern();
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(EncodePicturePng(p, &png));
  // 128 x 63, one bit grey, as a reader outside sees it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, 128u);
  EXPECT_EQ(image.height, 63u);
  // The format has to be set between begin and finish, since begin fills in the file's own. Grey
  // gives one byte a pixel, and a row stride of 0 packs the rows, so y * 128 + x finds the pixel.
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> grey(128 * 63);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      ASSERT_EQ(grey[static_cast<std::size_t>(y * 128 + x)] == 0, p.Dark(x, y)) << x << "," << y;
    }
  }
  Picture back;
  std::string message;
  ASSERT_TRUE(DecodePicturePng(png, &back, &message)) << message;
  EXPECT_EQ(back.bits, p.bits);
}

TEST(PicturePng, ReadsColourPicturesOf63Or64Rows) {
  const Picture p = Pattern();
  // Both heights must give the same bits, which holds only if the 64th row is dropped and the dark
  // green counts as dark.
  for (int height : {63, 64}) {
    Picture back;
    std::string message;
    ASSERT_TRUE(DecodePicturePng(RgbaPng(128, height, p), &back, &message)) << message;
    EXPECT_EQ(back.bits, p.bits) << height;
  }
}

TEST(PicturePng, RefusesOtherSizesAndWhatIsNoPng) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } kBad[] = {
      {RgbaPng(100, 50, Picture{}),
       "the picture is 100x50 pixels, the calculator's is 128x63 (or 128x64, the last row "
       "dropped)"},
      {RgbaPng(128, 65, Picture{}),
       "the picture is 128x65 pixels, the calculator's is 128x63 (or 128x64, the last row "
       "dropped)"},
      {{'h', 'e', 'l', 'l', 'o'}, "not a PNG file"},
  };
  for (const auto& c : kBad) {
    Picture back;
    std::string message;
    EXPECT_FALSE(DecodePicturePng(c.bytes, &back, &message));
    EXPECT_EQ(message, c.message);
  }
  // Half the file still has the PNG signature, so the error differs from the one for bytes that
  // never were a PNG.
  std::vector<std::uint8_t> cut = RgbaPng(128, 63, Pattern());
  cut.resize(cut.size() / 2);
  Picture back;
  std::string message;
  EXPECT_FALSE(DecodePicturePng(cut, &back, &message));
  EXPECT_EQ(message, "the PNG file is damaged");
}

}  // namespace
