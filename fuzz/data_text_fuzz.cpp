// Arbitrary text as a value, a CSV file and a PNG file: nothing crashes, and
// whatever is taken as a value is written out and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "data/data_input.h"
#include "data/picture_png.h"
#include "data/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MadeValue value;
  ValueError error;
  if (ParseValue(text, &value, &error)) {
    std::string written;
    if (!FormatValue(value.type, value.data, &written)) std::abort();
    MadeValue back;
    if (!ParseValue(written, &back, &error) || back.data != value.data || back.type != value.type) {
      std::abort();
    }
  }
  std::string message;
  MakeFromCsv(text, &value, &message);
  Picture picture;
  DecodePicturePng(std::span(data, size), &picture, &message);
  return 0;
}
