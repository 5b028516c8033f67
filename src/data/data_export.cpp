#include "data/data_export.h"

#include <algorithm>

#include "data/csv_table.h"
#include "data/data_input.h"
#include "data/picture.h"
#include "data/picture_png.h"
#include "data/value_text.h"
#include "data/variable_types.h"
#include "data/viewer.h"

namespace {

std::size_t ElementSize(bool complex) { return complex ? 2 * kRealSize : kRealSize; }

// The elements from data as CSV lines of per_line cells.
bool CsvOfElements(std::span<const std::uint8_t> data, std::size_t count, std::size_t per_line,
                   bool complex, std::string* csv) {
  const std::size_t size = ElementSize(complex);
  if (data.size() != count * size) return false;
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    if (!FormatElement(data.subspan(i * size, size), complex, &text)) return false;
    cells.push_back(std::move(text));
    if (cells.size() == per_line) {
      *csv += CsvLine(cells);
      cells.clear();
    }
  }
  return true;
}

void Take(const std::string& text, std::vector<std::uint8_t>* bytes) {
  bytes->assign(text.begin(), text.end());
}

}  // namespace

bool ExportVariable(std::uint8_t type, std::span<const std::uint8_t> data, std::string* extension,
                    std::vector<std::uint8_t>* bytes, std::string* why) {
  std::string csv;
  bool laid_out = false;
  switch (type) {
    case kTypeRealList:
    case kTypeComplexList:
      laid_out = data.size() >= 2 && CsvOfElements(data.subspan(2), data[0] | data[1] << 8, 1,
                                                   type == kTypeComplexList, &csv);
      *extension = ".csv";
      break;
    case kTypeRealVector:
    case kTypeComplexVector:
      laid_out = data.size() >= 2 && data[0] == 1 &&
                 CsvOfElements(data.subspan(2), data[1], 1, type == kTypeComplexVector, &csv);
      *extension = ".csv";
      break;
    case kTypeRealMatrix:
    case kTypeComplexMatrix:
      laid_out = data.size() >= 2 && data[0] > 0 &&
                 CsvOfElements(data.subspan(2), std::size_t{data[0]} * data[1], data[0],
                               type == kTypeComplexMatrix, &csv);
      *extension = ".csv";
      break;
    case kTypePicture: {
      Picture picture;
      *extension = ".png";
      if (!PictureFromData(data, &picture) || !EncodePicturePng(picture, bytes)) {
        *why = "its bytes are no picture";
        return false;
      }
      return true;
    }
    case kTypeReal:
    case kTypeComplex:
    case kTypeRealConstant:
    case kTypeComplexConstant:
    case kTypeString: {
      std::string text;
      *extension = ".txt";
      if (!FormatValue(type, data, &text)) {
        *why = "its bytes are no " + TypeWord(type);
        return false;
      }
      Take(text + "\r\n", bytes);
      return true;
    }
    default:
      *why = "a " + TypeWord(type) + " is not exported";
      return false;
  }
  if (!laid_out) {
    *why = "its bytes are no " + TypeWord(type);
    return false;
  }
  Take(csv, bytes);
  return true;
}

bool ExportKeepsEveryBit(std::uint8_t type, std::span<const std::uint8_t> data,
                         std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  MadeValue made;
  switch (type) {
    case kTypeRealList:
    case kTypeComplexList:
    case kTypeRealVector:
    case kTypeComplexVector:
    case kTypeRealMatrix:
    case kTypeComplexMatrix: {
      std::string message;
      // An empty list has no values to lose.
      if (data.size() <= 2) return true;
      if (!MakeFromCsv(text, &made, &message) || made.data.size() != data.size()) return false;
      // The elements after the count or sizes; a vector comes back as a list.
      return std::equal(data.begin() + 2, data.end(), made.data.begin() + 2);
    }
    case kTypePicture:
      return true;
    default: {
      std::string message;
      return MakeFromText(text, &made, &message) &&
             std::equal(data.begin(), data.end(), made.data.begin(), made.data.end());
    }
  }
}
