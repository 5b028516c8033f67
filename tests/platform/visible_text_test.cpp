// Text from outside shown with its control characters made visible.
#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleTextTest, ControlCharactersAndDeleteAreShownOtherBytesKept) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"PROG1", "PROG1"},
      {"", ""},
      {"A\rB\nC\bD\aE", "A\\x0DB\\x0AC\\x08D\\x07E"},
      {"\x1B[2J", "\\x1B[2J"},
      {std::string("\0x", 2), "\\x00x"},
      {"\x7F", "\\x7F"},
      {"\x1F ~", "\\x1F ~"},
      // Code page 437 and the calculator's characters: drawn as they are.
      {"\xE0\xFB\x80\x9B", "\xE0\xFB\x80\x9B"},
      {"a\\b", "a\\b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(VisibleText(c.in), c.out) << c.in;
}

TEST(VisibleTextTest, CalculatorNamesKeepOnlyPrintableAscii) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"PROG1", "PROG1"},         {"a\\b", "a\\x5Cb"}, {"\x01x", "\\x01x"},
      {"\xC1\x7F", "\\xC1\\x7F"}, {"x y", "x y"},
  };
  for (const auto& c : kCases) EXPECT_EQ(VisibleName(c.in), c.out) << c.in;
}

TEST(VisibleTextTest, HostTextKeepsUtf8AndShowsWhatATerminalWouldObey) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"\x1B]0;owned\x07/dev/x", "\\x1B]0;owned\\x07/dev/x"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // C1 controls: as UTF-8 (CSI is U+009B) and as lone bytes.
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B"
       "2J"},
      {"\x9B"
       "2J",
       "\\x9B"
       "2J"},
      {"\xC2\xA0", "\xC2\xA0"},
      // Not UTF-8: a lone continuation, a cut sequence, overlong forms,
      // surrogates and code points past U+10FFFF.
      {"\x80", "\\x80"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xE2\x82"
       "A",
       "\\xE2\\x82"
       "A"},
  };
  for (const auto& c : kCases) EXPECT_EQ(VisibleHostText(c.in), c.out) << c.in;
}

}  // namespace
