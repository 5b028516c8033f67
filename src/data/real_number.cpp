/*
 * Converts the 10-byte real to decimal text and back. FormatReal checks the bytes, strips trailing
 * zeros and picks plain or E notation by the exponent. ParseReal works on strings of digits rather
 * than floating point, so binary rounding does not come in: it gathers the mantissa digits, finds
 * the exponent from the place of the point, rounds to 14 digits and packs them two to a byte. Both
 * write their output only on success.
 */
#include "data/real_number.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kExponentBias = 0xFC00;
constexpr std::uint8_t kNegative = 0x80;
constexpr std::string_view kCalcMinus = "\xE2\x81\xBB";
// The exponents the calculator shows without E in its normal mode.
constexpr int kPlainExponentMin = -3;
constexpr int kPlainExponentMax = 11;

// Two digits share a byte from byte 3 on, the even one in the high half: digit 5 is the low half
// of byte 5.
int DigitAt(std::span<const std::uint8_t, kRealSize> bytes, int d) {
  const std::uint8_t pair = bytes[3 + static_cast<std::size_t>(d / 2)];
  return d % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// Takes a sign off the front; true for a negative one.
bool TakeSign(std::string_view* text) {
  if (StartsWithCalcMinus(*text)) {
    text->remove_prefix(kCalcMinus.size());
    return true;
  }
  if (!text->empty() && (text->front() == '-' || text->front() == '+')) {
    const bool negative = text->front() == '-';
    text->remove_prefix(1);
    return negative;
  }
  return false;
}

}  // namespace

bool StartsWithCalcMinus(std::string_view text) { return text.starts_with(kCalcMinus); }

bool FormatReal(std::span<const std::uint8_t, kRealSize> bytes, std::string* text) {
  std::string digits;
  for (int d = 0; d < kRealDigits; ++d) {
    const int digit = DigitAt(bytes, d);
    if (digit > 9) return false;
    digits.push_back(static_cast<char>('0' + digit));
  }
  const bool negative = (bytes[0] & kNegative) != 0;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // The digits were all zeros. This comes before the test on the first digit, as there is none
  // left, and the exponent is not looked at.
  if (digits.empty()) {
    *text = negative ? "-0" : "0";
    return true;
  }
  if (digits.front() == '0') return false;
  // The cast to a signed 16-bit value is what gives negative exponents: 0xFBFD - 0xFC00 is 0xFFFD,
  // read as -3.
  const int exponent = static_cast<std::int16_t>(
      static_cast<std::uint16_t>((bytes[1] | bytes[2] << 8) - kExponentBias));
  if (exponent < kRealExponentMin || exponent > kRealExponentMax) return false;

  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent < kPlainExponentMin || exponent > kPlainExponentMax) {
    // Appended piece by piece: g++ 12 at -O2 warns falsely on "." + text.
    out += digits.front();
    if (count > 1) {
      out += '.';
      out += std::string_view(digits).substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    // Digits 15 with exponent -3 give "0." + "00" + "15", that is 0.0015.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (count <= exponent + 1) {
    // Digits 12 with exponent 3 are filled up to 1200.
    out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  *text = std::move(out);
  return true;
}

NumberError ParseReal(std::string_view text, RealBytes* bytes) {
  const bool negative = TakeSign(&text);
  std::string all;  // every mantissa digit, leading zeros too
  int before_point = -1;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (before_point >= 0) return NumberError::kNotANumber;
      before_point = static_cast<int>(all.size());
    } else if (c >= '0' && c <= '9') {
      all.push_back(c);
    } else {
      break;
    }
  }
  if (all.empty()) return NumberError::kNotANumber;
  if (before_point < 0) before_point = static_cast<int>(all.size());
  long exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return NumberError::kNotANumber;
    std::string_view rest = text.substr(i + 1);
    const bool exponent_negative = TakeSign(&rest);
    if (rest.empty()) return NumberError::kNotANumber;
    for (char c : rest) {
      if (c < '0' || c > '9') return NumberError::kNotANumber;
      // Far past the range is out of range all the same.
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000L);
    }
    if (exponent_negative) exponent = -exponent;
  }

  RealBytes out{};
  const std::size_t first = all.find_first_not_of('0');
  // Zero takes exponent 0 whatever stands after E, so 0E5000 is zero and not out of range. The
  // sign is kept.
  if (first == std::string::npos) {
    out[0] = negative ? kNegative : 0;
    out[1] = kExponentBias & 0xFF;
    out[2] = kExponentBias >> 8;
    *bytes = out;
    return NumberError::kNone;
  }
  std::string digits = all.substr(first);
  // The exponent is that of the first nonzero digit. For 0.0015 the digits are 00015, the point
  // comes after 1 digit and the first nonzero one is at 3: 0 + 1 - 3 - 1 = -3.
  exponent += before_point - static_cast<long>(first) - 1;
  if (digits.size() > static_cast<std::size_t>(kRealDigits)) {
    const bool up = digits[kRealDigits] >= '5';
    digits.resize(kRealDigits);
    if (up) {
      int d = kRealDigits - 1;
      // The carry runs left through the nines. When all 14 are nines they become a 1 and 13 zeros
      // and the exponent goes up: 99999999999999.5 becomes 1E14.
      while (d >= 0 && digits[static_cast<std::size_t>(d)] == '9') {
        digits[static_cast<std::size_t>(d)] = '0';
        --d;
      }
      if (d < 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[static_cast<std::size_t>(d)];
      }
    }
  }
  // Tested after rounding, which can raise the exponent from 999 to 1000.
  if (exponent < kRealExponentMin || exponent > kRealExponentMax) return NumberError::kOutOfRange;
  out[0] = negative ? kNegative : 0;
  const auto biased = static_cast<std::uint16_t>(kExponentBias + exponent);
  out[1] = biased & 0xFF;
  out[2] = biased >> 8;
  for (std::size_t d = 0; d < digits.size(); ++d) {
    const auto value = static_cast<std::uint8_t>(digits[d] - '0');
    // out starts as zeros, so |= can join the two halves, and digits not given stay 0.
    out[3 + d / 2] |= (d % 2 == 0) ? static_cast<std::uint8_t>(value << 4) : value;
  }
  *bytes = out;
  return NumberError::kNone;
}
