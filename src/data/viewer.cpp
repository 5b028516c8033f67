#include "data/viewer.h"

#include "data/picture.h"
#include "data/value_text.h"
#include "data/variable_types.h"
#include "platform/visible_text.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::size_t kDumpBytesPerLine = 16;

std::string Hex(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kHex[value & 0x0F];
  return text;
}

// "  0000  E1 3A 44 ...  .:D" sixteen bytes a line.
void AppendDump(std::span<const std::uint8_t> data, std::vector<std::string>* lines) {
  for (std::size_t at = 0; at < data.size(); at += kDumpBytesPerLine) {
    const std::span<const std::uint8_t> part =
        data.subspan(at, std::min(kDumpBytesPerLine, data.size() - at));
    std::string line = "  " + Hex(static_cast<std::uint32_t>(at), 4) + " ";
    std::string chars;
    for (std::uint8_t c : part) {
      line += ' ';  // appended: g++ 12 at -O2 warns falsely on " " + text
      line += Hex(c, 2);
      chars.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    line += std::string((kDumpBytesPerLine - part.size()) * 3, ' ');
    lines->push_back(line + "  " + chars);
  }
}

int PictureBand(int columns) {
  int band = kPictureWidth;
  while (band > 16 && band > columns) band /= 2;
  return band;
}

}  // namespace

std::string TypeWord(std::uint8_t type) {
  switch (type) {
    case kTypeReal:
      return "real";
    case kTypeComplex:
      return "complex";
    case kTypeRealVector:
    case kTypeComplexVector:
      return "vector";
    case kTypeRealList:
    case kTypeComplexList:
      return "list";
    case kTypeRealMatrix:
    case kTypeComplexMatrix:
      return "matrix";
    case kTypeRealConstant:
    case kTypeComplexConstant:
      return "constant";
    case kTypeEquation:
      return "equation";
    case kTypeString:
      return "string";
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
      return "graph database";
    case kTypePicture:
      return "picture";
    case kTypeProgram:
      return "program";
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
      return "window settings";
    case kTypeBackup:
      return "backup";
    default:
      return "type $" + Hex(type, 2);
  }
}

std::string PrintableName(std::string_view name) { return VisibleName(name); }

std::vector<std::string> ViewEntry(std::uint8_t type, std::string_view name,
                                   std::span<const std::uint8_t> data, int columns) {
  const std::string head = PrintableName(name) + " = ";
  std::vector<std::string> lines;
  std::string value;
  if (FormatValue(type, data, &value)) {
    lines.push_back(head + value);
    return lines;
  }
  Picture picture;
  if (type == kTypePicture && PictureFromData(data, &picture)) {
    lines.push_back(head + "picture " + std::to_string(kPictureWidth) + "x" +
                    std::to_string(kPictureHeight));
    for (std::string& line : DrawPicture(picture, PictureBand(columns)))
      lines.push_back(std::move(line));
    return lines;
  }
  lines.push_back(head + TypeWord(type) + ", " + std::to_string(data.size()) +
                  (data.size() == 1 ? " byte" : " bytes"));
  AppendDump(data, &lines);
  return lines;
}
