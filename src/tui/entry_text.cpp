/*
 * Renders an entry as lines of text: a head of name, type and size, a blank line, then a hex dump.
 * A short last row is padded with blanks so that its text column still lines up. The type's name
 * comes from TheCalculator, so that object must exist before EntryText is called.
 */
#include "tui/entry_text.h"

#include "calc/ti86_link.h"

namespace {

std::string HexRow(std::span<const std::uint8_t> data, std::size_t at) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string row;
  // Four hex digits, the high one first: offset 288 is 0x120 and shows as 0120.
  for (int shift = 12; shift >= 0; shift -= 4) row += kHex[(at >> shift) & 0x0F];
  row += "  ";
  std::string text;
  for (std::size_t i = at; i < at + 16; ++i) {
    if (i < data.size()) {
      row += kHex[data[i] >> 4];
      row += kHex[data[i] & 0x0F];
      row += ' ';
      text += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    } else {
      row += "   ";
    }
  }
  return row + ' ' + text;
}

}  // namespace

// The type, the size and the bytes in hex.
std::vector<std::string> EntryText(std::uint8_t type_id, std::string_view name,
                                   std::span<const std::uint8_t> data) {
  std::vector<std::string> lines;
  lines.push_back("Name : " + std::string(name));
  lines.push_back("Type : " + TheCalculator->TypeName(type_id).str());
  lines.push_back("Size : " + std::to_string(data.size()) + " bytes");
  lines.emplace_back();
  const std::vector<std::string> hex = HexLines(data);
  lines.insert(lines.end(), hex.begin(), hex.end());
  return lines;
}

std::vector<std::string> HexLines(std::span<const std::uint8_t> data) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < data.size(); at += 16) lines.push_back(HexRow(data, at));
  return lines;
}
