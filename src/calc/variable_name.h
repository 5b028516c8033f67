// How a calculator's variable name becomes the name of a file in the current
// folder: every character a file name cannot safely hold (a path separator,
// a leading dot, control and non-ASCII bytes) spelled out, so that no name
// from a calculator or a saved file reaches another folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/short_string.h"

// The variable's name spelled safe, for the stem of a file name.
std::string SpelledFileStem(std::string_view variable_name);

// The name of a single-variable file for a variable of the type: the
// variable's name, spelled safe, and the type's extension (".86g" for a type
// without one of its own).
String255 SingleFileName(std::string_view variable_name, std::uint8_t type_id);

// Whether the calculator takes the text as a variable's name: one to eight
// characters, a letter first, then letters and digits.
bool IsVariableName(std::string_view name);
