// The calculator's data on the PC through the command line: v shows the
// variables of saved files, m -e exports them to CSV, PNG and text files,
// m -i and m -gu make variables from such files and from NAME=VALUE.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "calc/file_fault_machine.h"
#include "scenario/saved_file_forms.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

std::string Str(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A real in the calculator's layout, with its flags byte.
std::string R(std::uint8_t flags, std::uint16_t exponent, std::initializer_list<std::uint8_t> bcd) {
  // Real lays out the exponent and the digits; byte 0 holds the flags and is replaced here. Flag
  // 0x80 is the minus sign, so a negative number differs from its positive twin in this byte
  // alone.
  std::string data = Str(Real(exponent, bcd));
  data[0] = static_cast<char>(flags);
  return data;
}
// Positive numbers, with all flags clear.
std::string R(std::uint16_t exponent, std::initializer_list<std::uint8_t> bcd) {
  return R(0x00, exponent, bcd);
}
const std::string kZero = R(0xFC00, {});
const std::string kOne = R(0xFC00, {0x10});
const std::string kTwo = R(0xFC00, {0x20});
const std::string kThree = R(0xFC00, {0x30});
const std::string kFour = R(0xFC00, {0x40});
const std::string kMinusTwo = R(0x80, 0xFC00, {0x20});

// The count is that of the elements, not of the bytes, and the caller has to keep the two in step.
// A complex list of 3 has count 3 but six reals behind it.
std::string Counted(std::size_t count, const std::string& items) {
  std::string data;
  Put16(&data, count);
  return data + items;
}
// A string or program: its length, then its characters.
std::string Counted(const std::string& text) { return Counted(text.size(), text); }

// A picture of a pattern: its 128 x 63 pixels, row by row.
std::vector<bool> PatternPixels() {
  std::vector<bool> pixels(128 * 63, false);
  // One pixel in each column, at row 5x modulo 63: column 12 has it in row 60, column 13 in row 2.
  // The picture has no symmetry, so swapped axes or a mirrored row would show.
  for (int x = 0; x < 128; ++x) pixels[static_cast<std::size_t>(((x * 5) % 63) * 128 + x)] = true;
  // A diagonal from the top right corner, (127, 0), down to (65, 62). It reaches the last row, so
  // a picture cut one row short is noticed.
  for (int y = 0; y < 63; ++y) pixels[static_cast<std::size_t>(y * 128 + 127 - y)] = true;
  pixels[0] = true;
  return pixels;
}

std::string PictureData(const std::vector<bool>& pixels) {
  // The length word, low byte first: 0x03F0 = 1008 bytes, which is 128 * 63 / 8.
  std::string data = {static_cast<char>(0xF0), 0x03};
  data.resize(2 + 1008, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Eight pixels to a byte, the leftmost in the highest bit. Pixel 10 goes to byte 2 + 1 = 3
    // with mask 0x80 >> 2 = 0x20.
    if (pixels[i]) data[2 + i / 8] = static_cast<char>(data[2 + i / 8] | (0x80 >> (i % 8)));
  }
  return data;
}

// The picture as v draws it: blocks for two pixel rows, 64 columns a band.
std::string DrawnPicture(const std::vector<bool>& pixels) {
  std::string text;
  // The number of rows is odd, so the last text line pairs row 62 with a row 63 that does not
  // exist. It counts as light, and the test for y keeps the index inside the vector.
  auto dark = [&](int x, int y) { return y < 63 && pixels[static_cast<std::size_t>(y * 128 + x)]; };
  // The left half is drawn in full, 32 lines of 64 characters, and then the right half below it.
  for (int left : {0, 64}) {
    for (int y = 0; y < 63; y += 2) {
      for (int x = left; x < left + 64; ++x) {
        const bool top = dark(x, y);
        const bool bottom = dark(x, y + 1);
        // Code page 437 blocks: 0xDB is the full block, 0xDF the upper half and 0xDC the lower
        // half.
        text += top && bottom ? '\xDB' : top ? '\xDF' : bottom ? '\xDC' : ' ';
      }
      text += "\n";
    }
  }
  return text;
}

// A PNG made with libpng, as an image editor would save it: RGB, dark grey
// for a set pixel, light grey for the others.
std::string DrawnPng(const std::vector<bool>& pixels, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // All pixels start light; the loop below darkens only the set ones.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3), 0xE0);
  // The pattern is clipped to the image, and an image with more than 63 rows keeps light rows at
  // the bottom. That makes the 128x64 file hold the same picture with an empty last row.
  for (int y = 0; y < std::min(height, 63); ++y) {
    for (int x = 0; x < std::min(width, 128); ++x) {
      if (!pixels[static_cast<std::size_t>(y * 128 + x)]) continue;
      for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>((y * width + x) * 3 + c)] = 0x30;
    }
  }
  png_alloc_size_t size = 0;
  // The first call only works out the size. The second fills the buffer and sets size to the bytes
  // used, to which the string is then cut.
  png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

// The pixels of a PNG as libpng reads them: dark where the grey is below half.
std::vector<bool> PngPixels(const std::string& bytes, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and width and height keep the caller's values, so a comparison
  // with real pixels fails instead of reading unset data.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE works out
  // the buffer from it, one byte for each pixel here.
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<bool> pixels;
  for (std::uint8_t g : grey) pixels.push_back(g < 128);
  return pixels;
}

class DataCommands : public ::testing::Test {
 protected:
  DataCommands() : r_(0) { r_.SetIni("LPT1"); }
  // Runs after each test of the fixture, so a command that leaves a file open fails its test even
  // when its output is right.
  void TearDown() override { EXPECT_EQ(r_.rig().pc().files().open_count(), 0); }

  void Write(std::string_view name, const std::string& bytes) { r_.rig().dir().Write(name, bytes); }
  std::string Read(std::string_view name) { return r_.rig().dir().Read(name); }
  bool Exists(std::string_view name) { return r_.rig().dir().Exists(name); }

  CalcRig r_;
};

TEST_F(DataCommands, ViewShowsEachValueInTheCalculatorsNotation) {
  const std::vector<bool> pixels = PatternPixels();
  // One variable of each kind that v has a notation for. Vectors and matrices start with a byte
  // for the columns and one for the rows: V is 1 column by 2 rows. N has exponent -12 and the
  // digits 15, hence -1.5E-12, and the digits of A end in zeros that are not shown.
  Write("all.86g", StandardFile({
                       {"A", 0x00, R(0xFC00, {0x62, 0x83, 0x18, 0x53, 0x07, 0x18})},
                       {"N", 0x00, R(0x80, 0xFC00 - 12, {0x15})},
                       {"Z", 0x01, kOne + kMinusTwo},
                       {"L1", 0x04, Counted(3, kOne + kTwo + kThree)},
                       {"V", 0x02, "\x01\x02" + kOne + kTwo},
                       {"MAT", 0x06, "\x02\x02" + kOne + kTwo + kThree + kFour},
                       {"S", 0x0C, Counted(5, "HELLO"), NamePad::kZeros},
                       {"PIC1", 0x11, PictureData(pixels)},
                       {"BIG", 0x00, R(0xFC00 + 23, {0x60, 0x20})},
                       {"PROG1", 0x12, Counted(":Disp \"HI\"\n:Pause")},
                   }));
  EXPECT_EQ(r_.Run("v all.86g"), 0);
  // PROG1 counts 19 bytes: 17 characters and the length word before them, which the dump shows as
  // 11 00. No heading with the file's name appears, since only one file was given.
  EXPECT_EQ(r_.Console(),
            "A = 6.28318530718\n"
            "N = -1.5E-12\n"
            "Z = (1,-2)\n"
            "L1 = {1,2,3}\n"
            "V = [1,2]\n"
            "MAT = [[1,2][3,4]]\n"
            "S = \"HELLO\"\n"
            "PIC1 = picture 128x63\n" +
                DrawnPicture(pixels) +
                "BIG = 6.02E23\n"
                "PROG1 = program, 19 bytes\n"
                "  0000  11 00 3A 44 69 73 70 20 22 48 49 22 0A 3A 50 61  ..:Disp \"HI\".:Pa\n"
                "  0010  75 73 65                                         use\n");
  // Nothing else happened: no link, no file.
  EXPECT_EQ(r_.calc().wire_log().Hex(), "");
}

TEST_F(DataCommands, ViewTakesSelectorsAndSeveralFiles) {
  // In file order A comes before S, and the run below asks for them the other way round.
  Write("a.86g", StandardFile({{"A", 0x00, kOne}, {"S", 0x0C, Counted(2, "HI")}}));
  Write("b.86n", StandardFile({{"B", 0x00, kMinusTwo}}));
  // Values follow the order of the selectors, and =0 picks by number, counting from 0, which is A.
  // The name not found is reported ahead of the values and makes the exit code 1, but the
  // remaining values and the next file are still shown.
  EXPECT_EQ(r_.Run("v a.86g =S =0 =NOPE b.86n"), 1) << "a name that selects nothing";
  EXPECT_EQ(r_.Console(),
            "a.86g :\n"
            "Error var name/number not found in a.86g\n"
            "S = \"HI\"\n"
            "A = 1\n"
            "b.86n :\n"
            "B = -2\n");

  CalcRig missing(0);
  missing.SetIni("LPT1");
  // A file that is not there has its own code, 10, apart from the 1 for a selector that matches
  // nothing.
  EXPECT_EQ(missing.Run("v missing.86g"), 10);
  EXPECT_EQ(missing.Console(), "File missing.86g not found!\n");
}

TEST(DataCommandsRefusals, WhatHoldsNoVariablesIsRefusedForViewAndExport) {
  // Code 12 is for a file that cannot be read as a saved file, code 1 for one that is understood
  // but has nothing to show or is not named at all. A backup is refused with the same words by
  // both commands.
  const struct {
    const char* tail;
    std::string file;
    std::string last_line;
    int exit_code;
  } kCases[] = {
      {"v f.86g", "not a saved file", "  Error Opening file ( may be incorrect format )", 12},
      {"m -e f.86g", "not a saved file", "  Error Opening file ( may be incorrect format )", 12},
      {"v f.86g", BackupFile(),
       "Error : f.86g is a backup: it holds the calculator's whole memory and cannot be shown or "
       "exported ( restore it with x )",
       1},
      {"m -e f.86g", BackupFile(),
       "Error : f.86g is a backup: it holds the calculator's whole memory and cannot be shown or "
       "exported ( restore it with x )",
       1},
      {"v", "", "Error : no saved file named", 1},
  };
  for (const auto& c : kCases) {
    CalcRig r(0);
    r.SetIni("LPT1");
    r.rig().dir().Write("f.86g", c.file);
    EXPECT_EQ(r.Run(c.tail), c.exit_code) << c.tail;
    // Only the end is compared, so lines printed before the refusal, such as a heading, do not
    // matter here.
    EXPECT_TRUE(r.Console().ends_with(c.last_line + "\n")) << c.tail << "\n" << r.Console();
    EXPECT_EQ(r.rig().dir().Read("f.86g"), c.file);
  }
}

// The reals: every exponent edge, negative zero, 14 digits.
std::vector<RawVariable> RealTable() {
  // Seven full bytes, all 14 digits a real can hold: 1.2345678901234 at exponent 0. A conversion
  // that rounds or drops a digit changes the bytes.
  const std::initializer_list<std::uint8_t> k14 = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34};
  // R2 and R3 are the largest and the smallest size a number can have, at exponents 999 and -999.
  // R4 to R7 lie on both sides of the points where a notation may change to one with an exponent,
  // at 11 and 12 and at -3 and -4.
  return {
      {"R0", 0x00, kZero},
      {"R1", 0x00, R(0x80, 0xFC00, {})},  // negative zero
      {"R2", 0x00, R(0xFC00 + 999, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99})},
      {"R3", 0x00, R(0x80, 0xFC00 - 999, {0x10})},
      {"R4", 0x00, R(0xFC00 + 11, k14)},
      {"R5", 0x00, R(0xFC00 + 12, k14)},
      {"R6", 0x00, R(0x80, 0xFC00 - 3, k14)},
      {"R7", 0x00, R(0xFC00 - 4, k14)},
      {"R8", 0x00, R(0xFC00 - 1, {0x50})},
      {"R9", 0x00, R(0x80, 0xFC00, {0x62, 0x83, 0x18, 0x53, 0x07, 0x18})},
      {"RA", 0x00, R(0xFC00 + 13, k14)},
      {"RB", 0x00, R(0xFC00 + 1, {0x10})},
  };
}

TEST_F(DataCommands, ExportThenImportGivesTheSameBytes) {
  std::vector<RawVariable> vars = RealTable();
  // The digits 98765432109876 at exponent 5 with a minus sign: -987654.32109876.
  const std::string k14 = R(0x80, 0xFC00 + 5, {0x98, 0x76, 0x54, 0x32, 0x10, 0x98, 0x76});
  vars.push_back({"Z", 0x01, kMinusTwo + R(0xFC00 - 999, {0x50})});
  vars.push_back({"CL", 0x05, Counted(3, kOne + kZero + kZero + kMinusTwo + k14 + kFour)});
  vars.push_back({"L1", 0x04, Counted(4, kOne + k14 + kZero + R(0x80, 0xFC00, {}))});
  // 3 columns and 2 rows, with the values stored row by row. Unequal sides reveal an export that
  // swaps them.
  vars.push_back({"M", 0x06, "\x03\x02" + kOne + kTwo + kThree + kFour + k14 + kZero});
  vars.push_back(
      {"CM", 0x07, "\x02\x02" + kOne + kTwo + kThree + kFour + k14 + kZero + kOne + kOne});
  // A comma, quotes, a backslash, bytes that are not printable, a line feed and a space at the
  // end: the text form has to mark or escape these, or the import could not tell them from its own
  // syntax.
  vars.push_back({"S", 0x0C, Counted("A,\"b\"\\\x01\xC1\n ")});
  vars.push_back({"PIC1", 0x11, PictureData(PatternPixels())});
  Write("all.86g", StandardFile(vars));

  ASSERT_EQ(r_.Run("m -e all.86g"), 0) << r_.Console();
  // Export prints a note for a variable whose text cannot hold all its bits; none may appear here,
  // as the import could not restore such a variable.
  EXPECT_EQ(r_.Console().find("Note"), std::string::npos) << "every bit is kept";
  std::string inputs;
  for (const RawVariable& v : vars) {
    // Pictures become .png, the types 4 to 7, lists and matrices both real and complex, become
    // .csv, and the rest .txt.
    const std::string extension = v.type == 0x11                 ? ".png"
                                  : (v.type >= 4 && v.type <= 7) ? ".csv"
                                                                 : ".txt";
    ASSERT_TRUE(Exists(v.name + extension)) << v.name;
    // The inputs are named in the order of vars, which lets the loop at the end compare the two by
    // index.
    inputs += " " + v.name + extension;
  }
  // The sign of zero has to be written out, or the import would clear flag 0x80 and the bytes
  // would differ.
  EXPECT_EQ(Read("R1.txt"), "-0\r\n");
  EXPECT_EQ(Read("R5.txt"), "1.2345678901234E12\r\n");
  // A complex number holds a comma itself, so its cell is quoted. One cell to a line makes the
  // import read a list, not a matrix.
  EXPECT_EQ(Read("CL.csv"), "\"(1,0)\"\r\n\"(0,-2)\"\r\n\"(-987654.32109876,4)\"\r\n");
  EXPECT_EQ(Read("M.csv"), "1,2,3\r\n4,-987654.32109876,0\r\n");

  ASSERT_EQ(r_.Run("m -i back.86g" + inputs), 0) << r_.Console();
  const ReadBack back = ReadSavedFile(Read("back.86g"));
  ASSERT_EQ(back.error, "");
  EXPECT_TRUE(back.standard);
  ASSERT_EQ(back.names.size(), vars.size());
  for (std::size_t i = 0; i < vars.size(); ++i) {
    EXPECT_EQ(back.names[i], vars[i].name);
    // The type is not written in the files; the import works it out from the extension and the
    // shape of the contents, so a wrong guess shows here.
    EXPECT_EQ(back.types[i], vars[i].type) << vars[i].name;
    EXPECT_EQ(back.data[i], vars[i].data) << vars[i].name;
  }
}

TEST_F(DataCommands, ExportNamesFilesAsUngroupDoesAndNeverOverwrites) {
  // One variable for each outcome: a plain export, a name with a character no file name can hold,
  // a kind that is not exported, a value that loses bits and a target that exists already.
  Write("g.86g", StandardFile({{"A", 0x00, kOne},
                               {"a/b", 0x00, kTwo},
                               {"PROG1", 0x12, Counted(1, "x")},
                               {"F", 0x00, R(0x81, 0xFC00, {0x10})},  // a flag beyond the sign
                               {"L1", 0x04, Counted(1, kThree)}}));
  Write("L1.csv", "keep me");
  // Code 1 comes from L1.csv alone. The skipped program and the note for F are reported but not
  // counted as errors, and the three other files are still written.
  EXPECT_EQ(r_.Run("m -e g.86g"), 1);
  EXPECT_EQ(r_.Console(),
            "Exporting g.86g\n"
            "  A -> A.txt\n"
            "  a/b -> a_slashb.txt\n"
            "  PROG1 : not exported, a program is not exported\n"
            "  F -> F.txt\n"
            "  Note : F holds bits its text does not keep: imported again, it differs\n"
            "  Error : L1.csv exists, not overwritten\n"
            "3 files written.\n"
            "Error : 1 files not written, they exist already\n");
  EXPECT_EQ(Read("L1.csv"), "keep me");
  EXPECT_EQ(Read("a_slashb.txt"), "2\r\n");
  EXPECT_FALSE(Exists("PROG1.txt"));
}

TEST(DataCommandsOnTheCalculator, ASpreadsheetColumnBecomesAListTheCalculatorTakes) {
  CalcRig r(1);
  r.SetIni("LPT1");
  // As a spreadsheet saves a column: a byte-order mark, quoted cells, CR LF.
  r.rig().dir().Write("L1.csv", "\xEF\xBB\xBF\"1.5\"\r\n2\r\n\"-3.25\"\r\n1E3\r\n\r\n");
  // Both runs share one rig: the first makes lab.86g in its directory and the second sends that
  // file.
  ASSERT_EQ(r.Run("m -i lab.86g L1.csv"), 0);
  EXPECT_EQ(r.Console(),
            "Making lab.86g\n"
            "  L1 <- L1.csv, list\n"
            "Written to lab.86g in the standard form ( **TI86** )\n");
  // Checked before x runs, because sending fills the wire log.
  EXPECT_EQ(r.calc().wire_log().Hex(), "") << "m opens no link";
  ASSERT_EQ(r.Run("x lab.86g"), 0);
  const vcalc::Variable* list = r.memory().Find("L1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->type, 0x04);
  // Four elements: the byte-order mark, the quotes and the blank line at the end add nothing. 1E3
  // is stored as the digit 1 at exponent 0xFC00 + 3.
  EXPECT_EQ(Str(list->data), Counted(4, R(0xFC00, {0x15}) + kTwo + R(0x80, 0xFC00, {0x32, 0x50}) +
                                            R(0xFC00 + 3, {0x10})));
}

TEST_F(DataCommands, APngBecomesAPictureOfItsPixelsAndExportsBackToThem) {
  const std::vector<bool> pixels = PatternPixels();
  Write("PIC1.png", DrawnPng(pixels, 128, 63));
  Write("PIC2.png", DrawnPng(pixels, 128, 64));  // a screen capture's size
  ASSERT_EQ(r_.Run("m -i p.86g PIC1.png PIC2.png"), 0) << r_.Console();
  const ReadBack back = ReadSavedFile(Read("p.86g"));
  ASSERT_EQ(back.error, "");
  ASSERT_EQ(back.data.size(), 2u);
  EXPECT_EQ(back.types, (std::vector<int>{0x11, 0x11}));
  // Both files give the same 1008 bytes, so the extra row of the 128x64 image is dropped from the
  // bottom and does not shift the others.
  EXPECT_EQ(back.data[0], PictureData(pixels));
  EXPECT_EQ(back.data[1], PictureData(pixels));

  // Export does not overwrite, and PIC1.png already lies in the first rig's directory. A second
  // rig gives it an empty place to write to.
  CalcRig other(0);
  other.SetIni("LPT1");
  other.rig().dir().Write("p.86g", Read("p.86g"));
  ASSERT_EQ(other.Run("m -e p.86g =PIC1"), 0);
  int width = 0;
  int height = 0;
  // Pixels are compared, not file bytes, since the exported PNG need not use the colours or the
  // compression of the one drawn here.
  EXPECT_EQ(PngPixels(other.rig().dir().Read("PIC1.png"), &width, &height), pixels);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 63);
}

TEST_F(DataCommands, UpdateAddsAndReplacesByNameAndKeepsTheRest) {
  Write("g.86g", StandardFile({{"A", 0x00, kOne}, {"P", 0x12, Counted(1, "x")}}));
  Write("L1.csv", "1\n2\n");
  // A is a real in the file and the new value is complex: the match goes by name, and the type
  // changes with the value. The selector has no meaning for an input file, so it brings a note and
  // no error.
  ASSERT_EQ(r_.Run("m -gu g.86g A=(1,-2) L1.csv =X"), 0) << r_.Console();
  EXPECT_EQ(r_.Console(),
            "Updating g.86g\n"
            "  A <- A=(1,-2), complex\n"
            "  L1 <- L1.csv, list\n"
            "  Note : the selectors after L1.csv are not used\n"
            "g.86g : 1 replaced, 1 added, 3 variables in the standard form ( **TI86** )\n");
  const ReadBack back = ReadSavedFile(Read("g.86g"));
  ASSERT_EQ(back.error, "");
  // The replaced variable keeps its place and the new one goes to the end, so P stays second.
  EXPECT_EQ(back.names, (std::vector<std::string>{"A", "P", "L1"}));
  EXPECT_EQ(back.types, (std::vector<int>{0x01, 0x12, 0x04}));
  EXPECT_EQ(back.data[0], kOne + kMinusTwo);
  EXPECT_EQ(back.data[2], Counted(2, kOne + kTwo));
}

TEST_F(DataCommands, DataPastTheStandardFormsLimitGoesInTheExtendedForm) {
  std::string csv;
  // 6553 is the longest list accepted. With ten bytes each and the count word it makes 65532
  // bytes, and one more element would pass what 16 bits can count.
  for (int i = 0; i < 6553; ++i) csv += "1\r\n";
  Write("BIG.csv", csv);
  ASSERT_EQ(r_.Run("m -i big.86g BIG.csv"), 0);
  EXPECT_NE(r_.Console().find("Written to big.86g in the extended form ( Kavik-86 ): the data does "
                              "not fit the standard form\n"),
            std::string::npos);
  const ReadBack back = ReadSavedFile(Read("big.86g"));
  ASSERT_EQ(back.error, "");
  EXPECT_FALSE(back.standard);
  ASSERT_EQ(back.data.size(), 1u);
  EXPECT_EQ(back.data[0].size(), 2u + 6553 * 10);
}

// The files are written first, then inputs is put at the end of an m -i command. exit_code stays 1
// unless a case gives another.
struct BadInput {
  std::vector<std::pair<std::string, std::string>> files;
  std::string inputs;
  std::string message;
  int exit_code = 1;
};

std::string ManyLines(int count) {
  std::string csv;
  for (int i = 0; i < count; ++i) csv += "1\r\n";
  return csv;
}

TEST_F(DataCommands, BadInputSaysWhatAndWhereAndMakesNoFile) {
  // No pixel is set, as this picture is refused for its size alone.
  const std::string small_png = DrawnPng(std::vector<bool>(128 * 63), 100, 50);
  // A fault in a file is given with its line, and with its column where one value is to blame,
  // both counted from 1: in {1,2,-2E-1000} the minus sign is character 6. For a value on the
  // command line only the argument is named. GONE.csv has no file on purpose.
  const BadInput kCases[] = {
      {{{"L1.csv", "1\r\n2\r\nabc\r\n"}},
       "L1.csv",
       "Error : L1.csv: line 3, column 1: not a number: \"abc\""},
      {{{"M.csv", "1,2\r\n3,4\r\n5\r\n"}},
       "M.csv",
       "Error : M.csv: line 3 has 1 values, line 1 has 2: the rows of a matrix must be of one "
       "length"},
      {{{"PIC1.png", small_png}},
       "PIC1.png",
       "Error : PIC1.png: the picture is 100x50 pixels, the calculator's is 128x63 (or 128x64, the "
       "last row dropped)"},
      {{{"ABCDEFGHI.csv", "1\n"}},
       "ABCDEFGHI.csv",
       "Error : ABCDEFGHI.csv: the name \"ABCDEFGHI\" is longer than the calculator takes (8 "
       "characters)"},
      {{{"1A.txt", "1\n"}},
       "1A.txt",
       "Error : 1A.txt: the name \"1A\" does not start with a letter"},
      {{}, "9X=1", "Error : 9X=1: the name \"9X\" does not start with a letter"},
      {{},
       "B=1E1000",
       "Error : B=1E1000: out of the calculator's range (exponent -999 to 999): \"1E1000\""},
      {{{"B.txt", "{1,2,-2E-1000}\r\n"}},
       "B.txt",
       "Error : B.txt: line 1, column 6: out of the calculator's range (exponent -999 to 999): "
       "\"-2E-1000\""},
      {{{"E.csv", ""}}, "E.csv", "Error : E.csv: the file holds no values"},
      {{{"L2.csv", ManyLines(6554)}},
       "L2.csv",
       "Error : L2.csv: 6554 elements, more than the calculator's memory holds in a list (at most "
       "6553)"},
      {{}, "L3={1,2", "Error : L3={1,2: expected \",\" or \"}\""},
      {{{"S.txt", "\"HI\"\r\n\"THERE\"\r\n"}},
       "S.txt",
       "Error : S.txt: line 2, column 1: more than one line: a text file holds one value"},
      {{}, "prog.86p", "Error : prog.86p : neither NAME=VALUE nor a .csv, .png or .txt file"},
      {{}, "GONE.csv", "File GONE.csv not found!", 10},
      {{},
       "L4={" + std::string(80, '1') + "}",
       "Error : an argument was skipped, nothing is made ( put a long value in a .txt or .csv file "
       ")"},
  };
  for (const BadInput& c : kCases) {
    for (const auto& [name, bytes] : c.files) Write(name, bytes);
    // A=1 is valid and comes first, so a program that wrote each variable as it went would leave
    // an out.86g holding A.
    EXPECT_EQ(r_.Run("m -i out.86g A=1 " + c.inputs), c.exit_code) << c.inputs;
    const std::string console = r_.Console();
    // Cuts out the last line: the search starts before the final line feed and finds the one ahead
    // of it. With a single line rfind gives npos, and adding 1 wraps to 0, the start of the text.
    EXPECT_EQ(console.substr(console.rfind('\n', console.size() - 2) + 1), c.message + "\n")
        << c.inputs;
    EXPECT_FALSE(Exists("out.86g")) << c.inputs;
    // Looks past the final name, so that a half-made file under another name next to it is noticed
    // too.
    EXPECT_EQ(r_.rig().dir().Beside("out.86g"), std::vector<std::string>{}) << c.inputs;
  }
}

TEST_F(DataCommands, AnUpdateWithBadInputLeavesTheFileAsItWas) {
  const std::string group = StandardFile({{"A", 0x00, kOne}});
  Write("g.86g", group);
  // The second line has only empty cells, which are no numbers. B=2 before it is valid, so the
  // update fails after part of its input was accepted.
  Write("L1.csv", "1\n,\n");
  EXPECT_EQ(r_.Run("m -gu g.86g B=2 L1.csv"), 1);
  // The same bytes as before: A is still there alone and B was not added.
  EXPECT_EQ(Read("g.86g"), group);
  EXPECT_EQ(r_.rig().dir().Beside("g.86g"), std::vector<std::string>{});
}

TEST_F(DataCommands, AnInputNamedFirstIsNotMadeIntoASavedFile) {
  Write("L1.csv", "1\n");
  Write("L2.csv", "2\n");
  // The name after -i is the file to make. Someone who forgets it would have the first input
  // overwritten, so a name with an input's extension is refused there.
  EXPECT_EQ(r_.Run("m -i L1.csv L2.csv"), 1);
  EXPECT_EQ(Read("L1.csv"), "1\n");
  EXPECT_EQ(r_.Console(),
            "Making L1.csv\n"
            "Error : L1.csv is an input, not the saved file to make ( m -i OUT.86g INPUT ... )\n");
}

TEST(DataCommandsFaults, AWriteThatFailsLeavesNoFileBehind) {
  // The error names the file being written, which is the exported text for -e and the saved file
  // for -i.
  static const struct {
    const char* tail;
    const char* file;  // the file the error is about
  } kTails[] = {{"m -e g.86g", "A.txt"}, {"m -i out.86g A=1 L1.csv", "out.86g"}};
  static const struct {
    const char* what;
    void (*fault)(calc_test::FileFaults*);
    const char* message;
  } kFaults[] = {
      // The first file breaks off after two bytes.
      {"write breaks off", [](calc_test::FileFaults* f) { f->write_budget = 2; },
       "cannot write to file"},
      {"close fails", [](calc_test::FileFaults* f) { f->fail_close_of_written = true; },
       "cannot write to file"},
      {"create fails", [](calc_test::FileFaults* f) { f->fail_create = true; },
       "cannot create file"},
  };
  for (const auto& fault : kFaults) {
    // Six runs, each with a rig of its own, so that neither a fault nor a leftover file reaches
    // the next one.
    for (const auto& tail : kTails) {
      const std::string what = std::string(fault.what) + ": " + tail.tail;
      CalcRig r(0);
      r.SetIni("LPT1");
      r.rig().dir().Write("g.86g", StandardFile({{"A", 0x00, kOne}}));
      r.rig().dir().Write("L1.csv", "1\n2\n");
      // Wraps the rig's machine, and RunOn runs the program on the wrapper. The input files were
      // written to the directory directly, so the faults touch only what the program does.
      calc_test::FileFaultMachine faulty(r.rig().pc());
      fault.fault(&faulty.faults());
      EXPECT_EQ(RunOn(faulty, r.rig(), tail.tail), 12) << what;
      const std::string last = "  Error : " + std::string(fault.message) + " " + tail.file + "\n";
      EXPECT_TRUE(r.Console().ends_with(last)) << what << "\n" << r.Console();
      // The listing comes in no fixed order, which a set evens out. Comparing the whole directory
      // finds a partial output under whatever name it has.
      std::set<std::string> left;
      for (const auto& item : std::filesystem::directory_iterator(r.rig().dir().path()))
        left.insert(item.path().filename().string());
      EXPECT_EQ(left, (std::set<std::string>{"kavik-ti.ini", "g.86g", "L1.csv"})) << what;
      // Holds even when the close itself reported failure: the handle must not stay open.
      EXPECT_EQ(r.rig().pc().files().open_count(), 0) << what;
    }
  }
}

}  // namespace
}  // namespace scenario
