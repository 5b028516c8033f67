/*
 * Turns PNG bytes into a Picture and back without touching a file. DecodePicturePng checks the
 * signature, ReadRgba has libpng unpack the image from memory into 4 bytes a pixel, and the
 * colours are then reduced to dark or light. A libpng error does not return through the calls:
 * LeaveOnError jumps back to the setjmp in ReadRgba, which frees the libpng objects and reports
 * kDamaged. *picture is written only after all of this has gone well.
 */
#include "data/picture_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "calc/one_bit_png.h"

namespace {

// What the callbacks need; plain data, because libpng leaves a failure by a
// long jump past the frames that called it.
struct PngSource {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // at does not pass size, so the subtraction cannot wrap. png_error does not return, so the copy
  // runs only when the bytes are there.
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes + source->at, count);
  source->at += count;
}

void IgnoreWarning(png_structp, png_const_charp) {}
// The failure is reported by the caller, not on the host's standard error.
[[noreturn]] void LeaveOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

constexpr int kTallerHeight = kPictureHeight + 1;  // a screen capture's 64 rows
constexpr int kRgba = 4;

// Grey level below which an opaque pixel counts as dark.
constexpr int kDarkBelow = 128;

}  // namespace

namespace {

struct Rgba {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows top first
};

enum class PngRead { kDone, kWrongSize, kDamaged, kNoMemory };

bool PictureSize(png_uint_32 width, png_uint_32 height) {
  return width == static_cast<png_uint_32>(kPictureWidth) &&
         (height == static_cast<png_uint_32>(kPictureHeight) ||
          height == static_cast<png_uint_32>(kTallerHeight));
}

// Every object this frame changes after setjmp lives outside it.
PngRead ReadRgba(PngSource* source, Rgba* image, std::vector<png_bytep>* rows) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnError, IgnoreWarning);
  if (png == nullptr) return PngRead::kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PngRead::kNoMemory;
  }
  // Must stand before the first read, since an error there jumps here. The jump runs no
  // destructors, so image and rows belong to the caller, and the reading does not change the local
  // pointers png and info.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngRead::kDamaged;
  }
  png_set_read_fn(png, source, ReadFromMemory);
  png_read_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  // Checked before memory is set aside: the largest image let through needs 128 x 64 x 4 = 32768
  // bytes.
  if (!PictureSize(image->width, image->height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngRead::kWrongSize;
  }
  // These calls bring palette, grey, 16-bit and transparent images to one layout, 8-bit RGBA,
  // which the row size below relies on. png_read_update_info has to follow them, as it puts them
  // into effect.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height * kRgba);
  rows->resize(image->height);
  for (png_uint_32 y = 0; y < image->height; ++y) {
    (*rows)[y] = image->pixels.data() + static_cast<std::size_t>(y) * image->width * kRgba;
  }
  png_read_image(png, rows->data());
  // Reads on to the end chunk, so a file cut off after its pixels is still reported as damaged.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return PngRead::kDone;
}

}  // namespace

bool DecodePicturePng(std::span<const std::uint8_t> bytes, Picture* picture, std::string* message) {
  // png_sig_cmp looks at 8 bytes, so the length is tested first. The source still starts at 0, as
  // libpng reads the signature again.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    *message = "not a PNG file";
    return false;
  }
  PngSource source{bytes.data(), bytes.size(), 0};
  Rgba image;
  std::vector<png_bytep> rows;
  switch (ReadRgba(&source, &image, &rows)) {
    case PngRead::kDone:
      break;
    case PngRead::kWrongSize:
      *message = "the picture is " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels, the calculator's is " +
                 std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight) + " (or " +
                 std::to_string(kPictureWidth) + "x" + std::to_string(kTallerHeight) +
                 ", the last row dropped)";
      return false;
    case PngRead::kDamaged:
      *message = "the PNG file is damaged";
      return false;
    case PngRead::kNoMemory:
      *message = "not enough memory to read the PNG";
      return false;
  }
  Picture made;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::uint8_t* p =
          image.pixels.data() + (static_cast<std::size_t>(y) * kPictureWidth + x) * kRgba;
      // The weights add up to 1000, so grey stays within 0 to 255. Pure red gives 76 and is dark,
      // pure green gives 149 and is light.
      const int grey = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
      made.Set(x, y, p[3] >= 128 && grey < kDarkBelow);
    }
  }
  *picture = made;
  return true;
}

bool EncodePicturePng(const Picture& picture, std::vector<std::uint8_t>* bytes) {
  return EncodeOneBitPng(picture.bits.data(), kPictureWidth, kPictureHeight, bytes);
}
