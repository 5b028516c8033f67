// What m -e writes for a variable: lists and vectors as CSV (one value a
// line), matrices as CSV (a row a line), pictures as PNG, reals, complex
// numbers, constants and strings as a text file of one line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The file's extension (".csv", ".png", ".txt") and bytes; false with why
// when the variable is not of a kind that is exported, or its bytes are not
// laid out as one.
bool ExportVariable(std::uint8_t type, std::span<const std::uint8_t> data, std::string* extension,
                    std::vector<std::uint8_t>* bytes, std::string* why);

// True when the file's bytes, imported again, give back the variable's
// values bit for bit (false for bits the text cannot keep, such as flags of
// a real other than its sign).
bool ExportKeepsEveryBit(std::uint8_t type, std::span<const std::uint8_t> data,
                         std::span<const std::uint8_t> bytes);
