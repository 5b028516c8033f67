#include "vcalc/wire_log.h"

namespace vcalc {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendHex(std::string* text, std::uint8_t value) {
  if (!text->empty() && text->back() != '\n') text->push_back(' ');
  text->push_back(kDigits[value >> 4]);
  text->push_back(kDigits[value & 0x0F]);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits hex text into its two-character tokens.
bool Tokens(std::string_view text, std::vector<std::string_view>* tokens) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    tokens->push_back(text.substr(i, 2));
    i += 2;
    if (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t' &&
        text[i] != '\r') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> WireLog::Bytes(Direction direction) const {
  std::vector<std::uint8_t> out;
  for (const WireByte& b : bytes_) {
    if (b.direction == direction) out.push_back(b.value);
  }
  return out;
}

std::string WireLog::Hex(Direction direction) const { return ToHex(Bytes(direction)); }

std::string WireLog::Hex() const {
  std::string text;
  for (const WireByte& b : bytes_) AppendHex(&text, b.value);
  return text;
}

std::string WireLog::Turns() const {
  std::string text;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 0 || bytes_[i].direction != bytes_[i - 1].direction) {
      if (i != 0) text.push_back('\n');
      text += bytes_[i].direction == Direction::kFromPc ? "PC" : "TI";
    }
    AppendHex(&text, bytes_[i].value);
  }
  if (!text.empty()) text.push_back('\n');
  return text;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) AppendHex(&text, b);
  return text;
}

bool ParseHex(std::string_view hex, std::vector<std::uint8_t>* bytes) {
  std::vector<std::string_view> tokens;
  if (!Tokens(hex, &tokens)) return false;
  std::vector<std::uint8_t> out;
  for (std::string_view token : tokens) {
    const int high = HexDigit(token[0]);
    const int low = HexDigit(token[1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  *bytes = std::move(out);
  return true;
}

bool HexMatches(std::string_view actual, std::string_view expected) {
  std::vector<std::string_view> got;
  std::vector<std::string_view> want;
  if (!Tokens(actual, &got) || !Tokens(expected, &want) || got.size() != want.size()) {
    return false;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (want[i] == "xx" || want[i] == "XX") continue;
    if (HexDigit(got[i][0]) != HexDigit(want[i][0]) ||
        HexDigit(got[i][1]) != HexDigit(want[i][1]) || HexDigit(want[i][0]) < 0 ||
        HexDigit(want[i][1]) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace vcalc
