// The screen capture as a PNG: 128 x 64, one bit a pixel, dark pixels black,
// made by libpng in memory and written through the program's own file
// operations.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "calc/one_bit_png.h"
#include "calc/saved_file_output.h"
#include "calc/ti86_link.h"
#include "platform/dos.h"
#include "support/string_helpers.h"

namespace {

// What the write callback needs; plain data, because libpng leaves a failure
// by a long jump past the frames that called it.
struct PngSink {
  std::vector<std::uint8_t>* bytes;
};

void WriteToMemory(png_structp png, png_bytep bytes, png_size_t count) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), bytes, bytes + count);
}

void FlushNothing(png_structp) {}

void IgnoreWarning(png_structp, png_const_charp) {}

// The failure is reported by the caller, not on the host's standard error.
[[noreturn]] void LeaveOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

bool EncodeOneBitPng(const std::uint8_t* bits, int width, int height,
                     std::vector<std::uint8_t>* bytes) {
  // In one-bit grey a clear bit is black.
  const std::size_t row_bytes = static_cast<std::size_t>(width) / 8;
  std::vector<std::uint8_t> inverted(row_bytes * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < inverted.size(); ++i) {
    inverted[i] = static_cast<std::uint8_t>(~bits[i]);
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = inverted.data() + y * row_bytes;
  bytes->clear();
  PngSink sink{bytes};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LeaveOnError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool IsPngFileName(std::string_view file_name) {
  return file_name.size() > 4 && UpperCase(file_name.substr(file_name.size() - 4)) == ".PNG";
}

void Ti86Link::SaveScreenPng(std::string_view file_name) {
  FileError = 0;
  // The calculator sends its top row first with a set bit for a dark pixel.
  std::vector<std::uint8_t> png;
  if (!EncodeOneBitPng(TransferBuffer, 128, kCalcScreenRows, &png)) {
    FileError = kFileWriteFailed;
    return;
  }
  FileError = WriteWholeFile(file_name, [&png](FileHandle file) {
    std::uint32_t done = 0;
    const auto count = static_cast<std::uint32_t>(png.size());
    return FileWrite(file, png.data(), count, &done) && done == count;
  });
}
