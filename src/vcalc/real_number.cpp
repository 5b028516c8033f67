#include "vcalc/real_number.h"

#include <charconv>
#include <string>

namespace vcalc {
namespace {

constexpr int kDigits = 14;
constexpr std::uint16_t kExponentBias = 0xFC00;

}  // namespace

std::optional<RealBytes> EncodeReal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string all;  // every mantissa digit
  int before_point = -1;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (before_point >= 0) return std::nullopt;
      before_point = static_cast<int>(all.size());
    } else if (c >= '0' && c <= '9') {
      all.push_back(c);
    } else {
      break;
    }
  }
  if (all.empty()) return std::nullopt;
  if (before_point < 0) before_point = static_cast<int>(all.size());
  int exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  }
  RealBytes bytes{};
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    bytes[1] = kExponentBias & 0xFF;
    bytes[2] = kExponentBias >> 8;
    return bytes;
  }
  std::string digits = all.substr(first);
  while (digits.back() == '0') digits.pop_back();
  if (static_cast<int>(digits.size()) > kDigits) return std::nullopt;
  // The calculator keeps one digit before the point.
  exponent += before_point - static_cast<int>(first) - 1;
  if (exponent < -999 || exponent > 999) return std::nullopt;
  bytes[0] = negative ? 0x80 : 0x00;
  const auto biased = static_cast<std::uint16_t>(kExponentBias + exponent);
  bytes[1] = biased & 0xFF;
  bytes[2] = biased >> 8;
  for (std::size_t d = 0; d < digits.size(); ++d) {
    const auto value = static_cast<std::uint8_t>(digits[d] - '0');
    bytes[3 + d / 2] |= (d % 2 == 0) ? static_cast<std::uint8_t>(value << 4) : value;
  }
  return bytes;
}

std::string FormatReal(const RealBytes& bytes) {
  std::string digits;
  for (int d = 0; d < kDigits; ++d) {
    const std::uint8_t pair = bytes[3 + d / 2];
    digits.push_back(static_cast<char>('0' + ((d % 2 == 0) ? pair >> 4 : pair & 0x0F)));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";
  const int exponent = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8) - kExponentBias);
  std::string text;
  if (bytes[0] & 0x80) text.push_back('-');
  text.push_back(digits[0]);
  if (digits.size() > 1) {
    text.push_back('.');
    text.append(digits, 1, std::string::npos);
  }
  text.push_back('e');
  text.append(std::to_string(exponent));
  return text;
}

}  // namespace vcalc
