/*
 * Translates variable data to text in the calculator's notation and back. FormatValue picks the
 * layout by type and has FormatElement write the numbers through FormatReal. ParseValue goes the
 * other way: ParseValueAt chooses by the first character, the parsers below it move one shared
 * Cursor along the text, and MakeList and MakeMatrix turn collected elements into bytes, as they
 * also do for callers that already have elements. A failing parser fills a ValueError with a
 * column counted from 1, and the false is passed up. ParseValue and ParseElement write their
 * result only when the whole text was good.
 */
#include "data/value_text.h"

#include <algorithm>

#include "data/variable_types.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::uint16_t Word(std::span<const std::uint8_t> data) {
  return static_cast<std::uint16_t>(data[0] | data[1] << 8);
}

// Low byte first, the order Word reads. Only the low 16 bits are kept, so callers check the size
// before.
void PutWord(std::vector<std::uint8_t>* data, std::size_t value) {
  data->push_back(static_cast<std::uint8_t>(value & 0xFF));
  data->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::size_t ElementSize(bool complex) { return complex ? 2 * kRealSize : kRealSize; }

// In complex data every element takes 20 bytes, so a real one gets a zero imaginary part. That
// zero comes from ParseReal because it is not ten zero bytes: its exponent holds the bias.
void PutElement(std::vector<std::uint8_t>* data, const Element& element, bool complex) {
  data->insert(data->end(), element.re.begin(), element.re.end());
  if (!complex) return;
  if (element.complex) {
    data->insert(data->end(), element.im.begin(), element.im.end());
  } else {
    RealBytes zero{};
    ParseReal("0", &zero);
    data->insert(data->end(), zero.begin(), zero.end());
  }
}

// count elements from data, comma-separated.
bool FormatElements(std::span<const std::uint8_t> data, std::size_t count, bool complex,
                    std::string* text) {
  const std::size_t size = ElementSize(complex);
  // The length must match exactly, so the subspans below stay inside the data. Elements are added
  // to what *text holds, and a failure can leave some of them there, so FormatValue passes a local
  // string.
  if (data.size() != count * size) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::string element;
    if (!FormatElement(data.subspan(i * size, size), complex, &element)) return false;
    if (i > 0) text->push_back(',');
    *text += element;
  }
  return true;
}

// The quote and the backslash are written as \x22 and \x5C: a bare quote would end the string when
// read back, and a bare backslash could start an escape.
bool Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Reads text from a position, for the parsers below.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool AtEnd() const { return at_ >= text_.size(); }
  // The '\0' at the end matches no character the parsers ask for, so Take simply fails there.
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  // Skips blanks even when c is not there, so a failed Take can leave the cursor further on, at
  // the next character that counts. That is where Fail then points.
  bool Take(char c) {
    SkipBlanks();
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  std::size_t at() const { return at_; }
  std::string_view rest() const { return text_.substr(at_); }
  void Advance(std::size_t n) { at_ += n; }

  bool Fail(std::string message, ValueError* error) const {
    return FailAt(at_, std::move(message), error);
  }
  static bool FailAt(std::size_t at, std::string message, ValueError* error) {
    error->column = at + 1;
    error->message = std::move(message);
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";  // appended: g++ 12 at -O2 warns falsely on "\"" + text
  quoted += text;
  quoted += '"';
  return quoted;
}

bool ParseNumberAt(Cursor* cursor, RealBytes* bytes, ValueError* error) {
  cursor->SkipBlanks();
  const std::string_view rest = cursor->rest();
  // A number ends at a comma, bracket or blank, or with the text: in "1.5,2" the token is "1.5".
  // An empty token means that no number stands where one belongs, as in "{1,,2}".
  const std::size_t length = std::min(rest.find_first_of(",{}[]() \t"), rest.size());
  const std::string_view token = rest.substr(0, length);
  const std::size_t start = cursor->at();
  if (token.empty()) return cursor->Fail("a number is missing", error);
  switch (ParseReal(token, bytes)) {
    case NumberError::kNone:
      break;
    case NumberError::kNotANumber:
      return Cursor::FailAt(start, "not a number: " + Quoted(token), error);
    case NumberError::kOutOfRange:
      return Cursor::FailAt(
          start, "out of the calculator's range (exponent -999 to 999): " + Quoted(token), error);
  }
  cursor->Advance(length);
  return true;
}

// Leaves im alone for a real element; PutElement checks complex before it uses im. Blanks may
// stand around the parts, as in "( 1 , 2 )".
bool ParseElementAt(Cursor* cursor, Element* element, ValueError* error) {
  if (!cursor->Take('(')) {
    element->complex = false;
    return ParseNumberAt(cursor, &element->re, error);
  }
  element->complex = true;
  if (!ParseNumberAt(cursor, &element->re, error)) return false;
  if (!cursor->Take(','))
    return cursor->Fail("expected \",\" between the parts of a complex", error);
  if (!ParseNumberAt(cursor, &element->im, error)) return false;
  if (!cursor->Take(')')) return cursor->Fail("expected \")\" to end the complex", error);
  return true;
}

// Elements up to the closing character; the opening one is taken.
bool ParseElementsAt(Cursor* cursor, char close, std::vector<Element>* elements,
                     ValueError* error) {
  // Only an empty group closes here. After a comma an element must follow, so "{}" passes and
  // "{1,}" does not.
  if (cursor->Take(close)) return true;
  for (;;) {
    Element element;
    if (!ParseElementAt(cursor, &element, error)) return false;
    elements->push_back(element);
    if (cursor->Take(close)) return true;
    if (!cursor->Take(',')) {
      return cursor->Fail(std::string("expected \",\" or \"") + close + "\"", error);
    }
  }
}

bool AnyComplex(const std::vector<Element>& elements) {
  for (const Element& e : elements) {
    if (e.complex) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Expects the cursor on the opening quote, which is also where its errors point. Blanks are not
// skipped, as they belong to the string.
bool ParseStringAt(Cursor* cursor, MadeValue* value, ValueError* error) {
  const std::size_t start = cursor->at();
  cursor->Advance(1);
  std::vector<std::uint8_t> chars;
  for (;;) {
    const std::string_view rest = cursor->rest();
    if (rest.empty()) return Cursor::FailAt(start, "the string has no closing \"", error);
    if (rest[0] == '"') {
      cursor->Advance(1);
      break;
    }
    // The form FormatValue writes for characters outside plain ASCII.
    if (rest.size() >= 4 && rest[0] == '\\' && (rest[1] == 'x' || rest[1] == 'X') &&
        HexDigit(rest[2]) >= 0 && HexDigit(rest[3]) >= 0) {
      // \x41 gives the one byte 41 hex. A backslash without x and two hex digits after it is kept
      // as an ordinary character.
      chars.push_back(static_cast<std::uint8_t>(HexDigit(rest[2]) * 16 + HexDigit(rest[3])));
      cursor->Advance(4);
      continue;
    }
    chars.push_back(static_cast<std::uint8_t>(rest[0]));
    cursor->Advance(1);
  }
  // The 2 is for the length word in front of the characters.
  if (chars.size() + 2 > kMaxVariableData) {
    return Cursor::FailAt(start,
                          "the string is longer than the calculator holds (" +
                              std::to_string(kMaxVariableData - 2) + " characters)",
                          error);
  }
  value->type = kTypeString;
  value->data.clear();
  PutWord(&value->data, chars.size());
  value->data.insert(value->data.end(), chars.begin(), chars.end());
  return true;
}

// Expects the cursor on the first of two "[". Rows follow each other without commas:
// "[[1,2][3,4]]" parses, "[[1,2],[3,4]]" stops at the comma.
bool ParseMatrixAt(Cursor* cursor, MadeValue* value, ValueError* error) {
  const std::size_t start = cursor->at();
  cursor->Advance(1);  // the outer "["
  std::vector<std::vector<Element>> rows;
  while (!cursor->Take(']')) {
    const std::size_t row_start = cursor->at();
    if (!cursor->Take('[')) return cursor->Fail("expected \"[\" to start a row or \"]\"", error);
    std::vector<Element> row;
    if (!ParseElementsAt(cursor, ']', &row, error)) return false;
    if (!rows.empty() && row.size() != rows.front().size()) {
      return Cursor::FailAt(row_start,
                            "row " + std::to_string(rows.size() + 1) + " has " +
                                std::to_string(row.size()) + " elements, row 1 has " +
                                std::to_string(rows.front().size()),
                            error);
    }
    rows.push_back(std::move(row));
  }
  std::string message;
  if (!MakeMatrix(rows, value, &message)) return Cursor::FailAt(start, message, error);
  return true;
}

bool ParseValueAt(Cursor* cursor, MadeValue* value, ValueError* error) {
  cursor->SkipBlanks();
  const std::size_t start = cursor->at();
  switch (cursor->Peek()) {
    case '"':
      return ParseStringAt(cursor, value, error);
    case '{': {
      cursor->Advance(1);
      std::vector<Element> elements;
      if (!ParseElementsAt(cursor, '}', &elements, error)) return false;
      std::string message;
      if (!MakeList(elements, value, &message)) return Cursor::FailAt(start, message, error);
      return true;
    }
    case '[': {
      // A copy of the cursor looks past the first "[" for a second one, which tells a matrix from
      // a vector. The real cursor stays put, as ParseMatrixAt takes the outer "[" itself.
      Cursor ahead = *cursor;
      ahead.Advance(1);
      if (ahead.Take('[')) return ParseMatrixAt(cursor, value, error);
      cursor->Advance(1);
      std::vector<Element> elements;
      if (!ParseElementsAt(cursor, ']', &elements, error)) return false;
      if (elements.empty()) return Cursor::FailAt(start, "a vector needs an element", error);
      if (elements.size() > static_cast<std::size_t>(kMaxVectorLength)) {
        return Cursor::FailAt(start,
                              "a vector holds at most " + std::to_string(kMaxVectorLength) +
                                  " elements, this one " + std::to_string(elements.size()),
                              error);
      }
      const bool complex = AnyComplex(elements);
      value->type = complex ? kTypeComplexVector : kTypeRealVector;
      // The first byte is 1 and the second the length, as FormatValue expects. The limit was
      // checked above, before the cast to a byte.
      value->data = {1, static_cast<std::uint8_t>(elements.size())};
      for (const Element& e : elements) PutElement(&value->data, e, complex);
      return true;
    }
    // Peek gives this at the end of the text, so an empty or blank value ends here.
    case '\0':
      return cursor->Fail("no value", error);
    default: {
      Element element;
      if (!ParseElementAt(cursor, &element, error)) return false;
      value->type = element.complex ? kTypeComplex : kTypeReal;
      value->data.clear();
      PutElement(&value->data, element, element.complex);
      return true;
    }
  }
}

}  // namespace

bool FormatElement(std::span<const std::uint8_t> data, bool complex, std::string* text) {
  if (data.size() != ElementSize(complex)) return false;
  std::string re;
  if (!FormatReal(data.first<kRealSize>(), &re)) return false;
  if (!complex) {
    *text = std::move(re);
    return true;
  }
  std::string im;
  if (!FormatReal(data.subspan(kRealSize).first<kRealSize>(), &im)) return false;
  *text = "(" + re + "," + im + ")";
  return true;
}

bool FormatValue(std::uint8_t type, std::span<const std::uint8_t> data, std::string* text) {
  std::string out;
  switch (type) {
    case kTypeReal:
    case kTypeRealConstant:
    case kTypeComplex:
    case kTypeComplexConstant: {
      // Constants print like plain values, and reading the text back gives the plain type.
      const bool complex = type == kTypeComplex || type == kTypeComplexConstant;
      if (!FormatElement(data, complex, &out)) return false;
      break;
    }
    case kTypeRealList:
    case kTypeComplexList: {
      if (data.size() < 2) return false;
      out = "{";
      // A count that disagrees with the data length is refused by FormatElements. An empty list
      // gives "{}".
      if (!FormatElements(data.subspan(2), Word(data), type == kTypeComplexList, &out))
        return false;
      out += "}";
      break;
    }
    case kTypeRealVector:
    case kTypeComplexVector: {
      if (data.size() < 2 || data[0] != 1) return false;
      out = "[";
      if (!FormatElements(data.subspan(2), data[1], type == kTypeComplexVector, &out)) return false;
      out += "]";
      break;
    }
    case kTypeRealMatrix:
    case kTypeComplexMatrix: {
      if (data.size() < 2) return false;
      const bool complex = type == kTypeComplexMatrix;
      // Columns come first in the data, then rows, and the elements follow row by row. Two rows of
      // three reals take 2 + 2 x 3 x 10 = 62 bytes.
      const std::size_t columns = data[0];
      const std::size_t rows = data[1];
      if (columns == 0 || rows == 0) return false;
      const std::size_t row_size = columns * ElementSize(complex);
      if (data.size() != 2 + rows * row_size) return false;
      out = "[";
      for (std::size_t r = 0; r < rows; ++r) {
        out += "[";
        if (!FormatElements(data.subspan(2 + r * row_size, row_size), columns, complex, &out)) {
          return false;
        }
        out += "]";
      }
      out += "]";
      break;
    }
    case kTypeString: {
      if (data.size() < 2 || data.size() != 2u + Word(data)) return false;
      out = "\"";
      for (std::uint8_t c : data.subspan(2)) {
        if (Printable(c)) {
          out.push_back(static_cast<char>(c));
        } else {
          out += std::string("\\x") + kHex[c >> 4] + kHex[c & 0x0F];
        }
      }
      out += "\"";
      break;
    }
    default:
      return false;
  }
  *text = std::move(out);
  return true;
}

bool ParseValue(std::string_view text, MadeValue* value, ValueError* error) {
  Cursor cursor(text);
  // Parsed into a local so that *value is untouched when the text goes wrong, even after a
  // complete value, as in "1 2".
  MadeValue made;
  if (!ParseValueAt(&cursor, &made, error)) return false;
  cursor.SkipBlanks();
  if (!cursor.AtEnd()) return cursor.Fail("unexpected text after the value", error);
  *value = std::move(made);
  return true;
}

bool ParseElement(std::string_view text, Element* element, ValueError* error) {
  Cursor cursor(text);
  Element made;
  if (!ParseElementAt(&cursor, &made, error)) return false;
  cursor.SkipBlanks();
  if (!cursor.AtEnd()) {
    // Quotes the whole text from its start: for "12 34" the first number alone is good, and only
    // the two together show what is wrong.
    return Cursor::FailAt(0, "not a number: " + Quoted(text), error);
  }
  *element = made;
  return true;
}

bool MakeList(const std::vector<Element>& elements, MadeValue* value, std::string* message) {
  const bool complex = AnyComplex(elements);
  // Complex elements take 20 bytes instead of 10, so a single complex one about halves the number
  // that fits. An empty list passes and becomes a length word of 0.
  const std::size_t most = (kMaxVariableData - 2) / ElementSize(complex);
  if (elements.size() > most) {
    *message = std::to_string(elements.size()) +
               " elements, more than the calculator's memory holds in a list (at most " +
               std::to_string(most) + (complex ? " complex ones)" : ")");
    return false;
  }
  value->type = complex ? kTypeComplexList : kTypeRealList;
  value->data.clear();
  PutWord(&value->data, elements.size());
  for (const Element& e : elements) PutElement(&value->data, e, complex);
  return true;
}

bool MakeMatrix(const std::vector<std::vector<Element>>& rows, MadeValue* value,
                std::string* message) {
  // Tested first because front() needs a row. The text "[[]]" also ends here.
  if (rows.empty() || rows.front().empty()) {
    *message = "a matrix needs an element";
    return false;
  }
  const std::size_t columns = rows.front().size();
  bool complex = false;
  // All rows are looked at before a byte is written, as a complex element in the last row widens
  // those of the first one too.
  for (const std::vector<Element>& row : rows) {
    if (row.size() != columns) {
      *message = "the rows of a matrix must be of one length";
      return false;
    }
    complex = complex || AnyComplex(row);
  }
  const std::size_t data_size = 2 + rows.size() * columns * ElementSize(complex);
  // The sides are tested as well as the total, since each is cast to a single byte below.
  if (rows.size() > static_cast<std::size_t>(kMaxMatrixSide) ||
      columns > static_cast<std::size_t>(kMaxMatrixSide) || data_size > kMaxVariableData) {
    *message = "a matrix of " + std::to_string(rows.size()) + " x " + std::to_string(columns) +
               " is more than the calculator's memory holds";
    return false;
  }
  value->type = complex ? kTypeComplexMatrix : kTypeRealMatrix;
  value->data = {static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows.size())};
  for (const std::vector<Element>& row : rows) {
    for (const Element& e : row) PutElement(&value->data, e, complex);
  }
  return true;
}
