// What v shows for one variable: values, pictures, the rest in hex.
#include "data/viewer.h"

#include <gtest/gtest.h>

#include "data/variable_types.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Viewer, EachKindOfVariableAsItsLines) {
  const std::vector<std::uint8_t> one = {0x00, 0x00, 0xFC, 0x10, 0, 0, 0, 0, 0, 0};
  const struct {
    std::uint8_t type;
    std::string name;
    std::vector<std::uint8_t> data;
    std::string shown;
  } kCases[] = {
      {kTypeReal, "A", one, "A = 1\n"},
      {kTypeRealConstant, "K", one, "K = 1\n"},
      {kTypeString, "S",
       Bytes(std::string("\x02\x00"
                         "HI",
                         4)),
       "S = \"HI\"\n"},
      // A name from outside is shown, not obeyed.
      {kTypeReal, "\x1B[2J", one, "\\x1B[2J = 1\n"},
      {kTypeProgram, "P", Bytes(std::string("\x01\x00\x7F", 3)),
       "P = program, 3 bytes\n  0000  01 00 7F" + std::string(39, ' ') + "  ...\n"},
      {kTypeEquation, "E", {}, "E = equation, 0 bytes\n"},
      {0x17,
       "W",
       {0x41},
       "W = window settings, 1 byte\n  0000  41" + std::string(45, ' ') + "  A\n"},
      {0x42, "Q", {0x00}, "Q = type $42, 1 byte\n  0000  00" + std::string(45, ' ') + "  .\n"},
      // A value whose bytes are not laid out as one is shown as bytes.
      {kTypeRealList,
       "L",
       {0x02, 0x00, 0x01},
       "L = list, 3 bytes\n  0000  02 00 01" + std::string(39, ' ') + "  ...\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Joined(ViewEntry(c.type, c.name, c.data, 80)), c.shown) << c.name;
  }
}

TEST(Viewer, APictureIsDrawnInTheWidthGiven) {
  std::vector<std::uint8_t> data(2 + 1008, 0);
  data[0] = 0xF0;
  data[1] = 0x03;
  data[2 + 15] = 0x01;  // the last pixel of the first row
  const std::vector<std::string> wide = ViewEntry(kTypePicture, "PIC1", data, 132);
  ASSERT_EQ(wide.size(), 33u);
  EXPECT_EQ(wide[0], "PIC1 = picture 128x63");
  EXPECT_EQ(wide[1], std::string(127, ' ') + "\xDF");
  const std::vector<std::string> narrow = ViewEntry(kTypePicture, "PIC1", data, 80);
  ASSERT_EQ(narrow.size(), 65u);
  EXPECT_EQ(narrow[1], std::string(64, ' '));
  EXPECT_EQ(narrow[33], std::string(63, ' ') + "\xDF");
  // 1009 bytes are no picture: shown as bytes.
  data.pop_back();
  EXPECT_EQ(ViewEntry(kTypePicture, "PIC1", data, 80).front(), "PIC1 = picture, 1009 bytes");
}

}  // namespace
