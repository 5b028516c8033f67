#include "display/number_field.h"

#include <string>

String255 NumberField(std::int32_t value, std::uint8_t width, std::uint8_t pad) {
  const std::string digits = std::to_string(value);
  String255 text;
  for (std::size_t n = digits.size(); n < width; ++n) text.PushBack(' ');
  text.Append(digits);
  while (text.size() < pad) text.PushBack(' ');
  return text;
}
