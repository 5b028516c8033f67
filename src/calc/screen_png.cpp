// The screen capture as a PNG: 128 x 64, one bit a pixel, dark pixels black,
// written by libpng through the program's own file operations.
#include <png.h>

#include <array>
#include <csetjmp>

#include "calc/saved_file_output.h"
#include "calc/ti86_link.h"
#include "platform/dos.h"
#include "support/string_helpers.h"

namespace {

// What the write callbacks need; plain data, because libpng leaves a failed
// write by a long jump past this frame.
struct PngTarget {
  FileHandle file;
};

void WriteToFile(png_structp png, png_bytep bytes, png_size_t count) {
  auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
  std::uint32_t done = 0;
  if (!FileWrite(target->file, bytes, static_cast<std::uint32_t>(count), &done) || done != count) {
    png_error(png, "write failed");
  }
}

// Every write goes straight to the file: nothing is held back to flush.
void FlushFile(png_structp) {}

void IgnoreWarning(png_structp, png_const_charp) {}

// The failure is reported as FileError, not on the host's standard error.
[[noreturn]] void LeaveOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Rows top first, already inverted to PNG grey (0 black). False when libpng
// or a write failed.
bool WritePng(PngTarget* target, png_bytep* rows) {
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
  png_set_write_fn(png, target, WriteToFile, FlushFile);
  png_set_IHDR(png, info, 128, kCalcScreenRows, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool IsPngFileName(std::string_view file_name) {
  return file_name.size() > 4 && UpperCase(file_name.substr(file_name.size() - 4)) == ".PNG";
}

void Ti86Link::SaveScreenPng(std::string_view file_name) {
  FileError = 0;
  // The calculator sends its top row first with a set bit for a dark pixel;
  // in PNG grey a clear bit is black.
  std::array<std::uint8_t, kCalcScreenBytes> pixels{};
  for (int i = 0; i < kCalcScreenBytes; ++i)
    pixels[i] = static_cast<std::uint8_t>(~TransferBuffer[i]);
  std::array<png_bytep, kCalcScreenRows> rows{};
  for (int row = 0; row < kCalcScreenRows; ++row) {
    rows[row] = pixels.data() + row * kCalcScreenRowBytes;
  }

  FileError = WriteWholeFile(file_name, [&rows](FileHandle file) {
    PngTarget target{file};
    return WritePng(&target, rows.data());
  });
}
