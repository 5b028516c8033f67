#include "calc/variable_name.h"

#include <algorithm>
#include <string>

#include "calc/ti86_link.h"

namespace {

// How a character that a file name cannot hold is spelled: its TI-86 name,
// or its code in hex.
std::string Spelled(unsigned char c) {
  switch (c) {
    case '/':
      return "_slash";
    case '\\':
      return "_bslash";
    case '.':
      return "_dot";
    default: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      return std::string("_x") + kHex[c >> 4] + kHex[c & 0x0F];
    }
  }
}

}  // namespace

std::string SpelledFileStem(std::string_view variable_name) {
  std::string stem;
  for (std::size_t i = 0; i < variable_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(variable_name[i]);
    const bool unsafe = c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || (i == 0 && c == '.');
    if (unsafe) {
      stem += Spelled(c);
    } else {
      stem.push_back(static_cast<char>(c));
    }
  }
  if (stem.empty()) stem = "_empty";
  return stem;
}

String255 SingleFileName(std::string_view variable_name, std::uint8_t type_id) {
  if (!TheCalculator) CreateCalculator('V', 0);  // the parallel cable's object touches no port
  String255 extension = TheCalculator->TypeExtension(type_id);
  if (extension == ".86") extension.PushBack('g');
  String255 name(SpelledFileStem(variable_name));
  name.Append(extension.view());
  return name;
}

bool IsVariableName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}
