// NumberField: a number right-aligned in a width, then padded on the right.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// Decimal text of value with leading blanks up to width (none when width is
// 0), then trailing blanks up to pad; never cut.
String255 NumberField(std::int32_t value, std::uint8_t width, std::uint8_t pad);
