/*
 * Turns a command argument into a calculator variable. IsDataInput decides whether an argument
 * belongs here, and MakeVariable does the work: an extension of .csv, .png or .txt means a file,
 * anything else is split as NAME=VALUE. The name is checked before a file is opened, then the
 * bytes go to MakeFromCsv, MakeFromText or DecodePicturePng, which fill the value or say why not.
 * Messages grow on the way up: the inner functions give the place and the reason, MakeVariable
 * puts the argument in front. made->name is set last, on success.
 */
#include "data/data_input.h"

#include <vector>

#include "data/csv_table.h"
#include "data/data_files.h"
#include "data/picture_png.h"
#include "data/variable_types.h"
#include "platform/dos.h"
#include "support/string_helpers.h"

namespace {

// Far more than any variable's text; a larger file is no calculator data.
constexpr std::uint32_t kMostInputBytes = 4u << 20;
// CheckVariableName's message spells out the 8, so the two change together.
constexpr std::size_t kMaxNameLength = 8;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class InputKind { kCsv, kPng, kText, kNone };

// Only the last four characters count, in either case, so "l1.Csv" is kCsv. The length test comes
// first because size() - 4 would wrap around for a shorter name.
InputKind KindOf(std::string_view name) {
  if (name.size() < 4) return InputKind::kNone;
  const String255 extension = UpperCase(name.substr(name.size() - 4));
  if (extension == ".CSV") return InputKind::kCsv;
  if (extension == ".PNG") return InputKind::kPng;
  if (extension == ".TXT") return InputKind::kText;
  return InputKind::kNone;
}

// The file name without its folders and its extension.
std::string_view Stem(std::string_view name) {
  // The folders go first, so a dot in a folder name is not taken for the extension:
  // "C:\D.1\L1.csv" gives "L1". The colon covers a drive without a slash, as in "C:L1.csv".
  const std::size_t slash = name.find_last_of("/\\:");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Where(int line, int column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Blanks around a cell are cut so that messages quote the bare value. The position reported is the
// cell's place in the file; the column ParseElement finds counts within the cell and is dropped.
bool TrimmedCell(const CsvCell& cell, Element* element, std::string* message) {
  std::string_view text = cell.text;
  std::size_t lead = 0;
  while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
  text.remove_prefix(lead);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  ValueError error;
  if (ParseElement(text, element, &error)) return true;
  *message = Where(cell.line, cell.column) + ": " + error.message;
  return false;
}

}  // namespace

bool MakeFromText(std::string_view text, MadeValue* value, std::string* message) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // A final line break must not count as a second line. Cutting at the end leaves the columns in
  // error messages unchanged.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    *message = Where(2, 1) + ": more than one line: a text file holds one value";
    return false;
  }
  ValueError error;
  if (ParseValue(text, value, &error)) return true;
  *message = Where(1, static_cast<int>(error.column)) + ": " + error.message;
  return false;
}

bool CheckVariableName(std::string_view name, std::string* why) {
  if (name.empty()) {
    *why = "no variable name";
    return false;
  }
  const std::string shown = "the name \"" + std::string(name) + "\"";
  if (name.size() > kMaxNameLength) {
    *why = shown + " is longer than the calculator takes (8 characters)";
    return false;
  }
  if (!IsLetter(name.front())) {
    *why = shown + " does not start with a letter";
    return false;
  }
  for (char c : name) {
    if (!IsLetter(c) && !IsDigit(c)) {
      *why = shown + " holds a character the calculator does not take in names";
      return false;
    }
  }
  return true;
}

bool MakeFromCsv(std::string_view text, MadeValue* value, std::string* message) {
  std::vector<CsvRow> rows;
  CsvError error;
  if (!ParseCsv(text, &rows, &error)) {
    *message = Where(error.line, error.column) + ": " + error.message;
    return false;
  }
  if (rows.empty()) {
    *message = "the file holds no values";
    return false;
  }
  bool one_column = true;
  for (const CsvRow& row : rows) one_column = one_column && row.size() == 1;
  // Three rows of one cell and one row of three both give a list of three. A lone cell gives a
  // list of one, not a plain number.
  if (one_column || rows.size() == 1) {
    std::vector<Element> elements;
    for (const CsvRow& row : rows) {
      for (const CsvCell& cell : row) {
        Element element;
        if (!TrimmedCell(cell, &element, message)) return false;
        elements.push_back(element);
      }
    }
    return MakeList(elements, value, message);
  }
  std::vector<std::vector<Element>> matrix;
  for (const CsvRow& row : rows) {
    // MakeMatrix checks the lengths too, but here the lines of the file can still be named.
    if (row.size() != rows.front().size()) {
      *message = "line " + std::to_string(row.front().line) + " has " + std::to_string(row.size()) +
                 " values, line " + std::to_string(rows.front().front().line) + " has " +
                 std::to_string(rows.front().size()) +
                 ": the rows of a matrix must be of one length";
      return false;
    }
    std::vector<Element> elements;
    for (const CsvCell& cell : row) {
      Element element;
      if (!TrimmedCell(cell, &element, message)) return false;
      elements.push_back(element);
    }
    matrix.push_back(std::move(elements));
  }
  return MakeMatrix(matrix, value, message);
}

bool IsDataInput(std::string_view argument) {
  // The extension wins over "=": "A=B.csv" is taken as a file, here and in MakeVariable.
  if (KindOf(argument) != InputKind::kNone) return true;
  if (argument.find('=') == std::string_view::npos) return false;
  const std::string name(argument);
  // Opening is the test for existence: a saved file may have "=" in its name, and then the
  // argument means that file.
  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return true;
  FileClose(file);
  return false;
}

MadeResult MakeVariable(std::string_view argument, MadeVariable* made, std::string* message) {
  const InputKind kind = KindOf(argument);
  const std::string shown(argument);
  std::string why;
  if (kind == InputKind::kNone) {
    // The first "=" splits, so S="a=b" keeps the second one in its value. With no "=" the whole
    // argument is checked as a name, so a bad name is reported before the missing "=".
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (!CheckVariableName(name, &why)) {
      *message = shown + ": " + why;
      return MadeResult::kBadInput;
    }
    ValueError error;
    if (equals == std::string_view::npos ||
        !ParseValue(argument.substr(equals + 1), &made->value, &error)) {
      *message =
          shown + ": " + (equals == std::string_view::npos ? "not NAME=VALUE" : error.message);
      return MadeResult::kBadInput;
    }
    made->name = std::string(name);
    return MadeResult::kMade;
  }

  const std::string_view name = Stem(argument);
  if (!CheckVariableName(name, &why)) {
    *message = shown + ": " + why;
    return MadeResult::kBadInput;
  }
  std::vector<std::uint8_t> bytes;
  switch (ReadWholeFile(argument, kMostInputBytes, &bytes)) {
    case WholeRead::kOk:
      break;
    case WholeRead::kMissing:
      *message = "File " + shown + " not found!";
      return MadeResult::kMissing;
    case WholeRead::kTooLarge:
      *message = shown + ": the file is larger than any calculator variable could come from";
      return MadeResult::kBadInput;
    case WholeRead::kFailed:
      *message = shown + ": cannot read the file";
      return MadeResult::kUnreadable;
  }
  // A view into bytes, not a copy, so bytes must outlive it.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool good = false;
  switch (kind) {
    case InputKind::kCsv:
      good = MakeFromCsv(text, &made->value, &why);
      break;
    case InputKind::kText:
      good = MakeFromText(text, &made->value, &why);
      break;
    // Only kPng reaches this, as kNone has returned above.
    default: {
      Picture picture;
      good = DecodePicturePng(bytes, &picture, &why);
      if (good) {
        made->value.type = kTypePicture;
        made->value.data = PictureData(picture);
      }
      break;
    }
  }
  if (!good) {
    *message = shown + ": " + why;
    return MadeResult::kBadInput;
  }
  made->name = std::string(name);
  return MadeResult::kMade;
}
