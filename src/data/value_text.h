// Variables that are values, as text in the calculator's notation and back:
// 6.28318530718, (1,-2), {1,2,3}, [1,2], [[1,2][3,4]], "HELLO". A value
// written out and read back gives the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/real_number.h"

// A variable made from text: its type (from the value) and data bytes.
struct MadeValue {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> data;
};

// Why text is not a value: what is wrong, and the column (from 1, in bytes)
// where it was found.
struct ValueError {
  std::size_t column = 0;
  std::string message;
};

// The value of a variable of the type as one line of text; false when the
// type is no value or its bytes are not laid out as one.
bool FormatValue(std::uint8_t type, std::span<const std::uint8_t> data, std::string* text);

// A value from text (blanks around it ignored); the type comes from the
// value: a real, a complex, a list, a vector, a matrix or a string. A list,
// vector or matrix with one complex element is complex throughout.
bool ParseValue(std::string_view text, MadeValue* value, ValueError* error);

// One element of a list, vector or matrix: a real or a complex "(re,im)".
struct Element {
  RealBytes re{};
  RealBytes im{};
  bool complex = false;
};

// An element from a whole text such as a CSV cell; error->column is within it.
bool ParseElement(std::string_view text, Element* element, ValueError* error);

// The text of the element at data (one real, or two for a complex).
bool FormatElement(std::span<const std::uint8_t> data, bool complex, std::string* text);

// The data of a list or of a matrix (rows of equal length) of the elements;
// complex when any is. False with a message when the calculator cannot hold it.
bool MakeList(const std::vector<Element>& elements, MadeValue* value, std::string* message);
bool MakeMatrix(const std::vector<std::vector<Element>>& rows, MadeValue* value,
                std::string* message);
