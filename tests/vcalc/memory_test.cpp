// The calculator's memory, its group file on disk, and the demo memory.
#include "vcalc/memory.h"

#include <gtest/gtest.h>

#include <string>

#include "support/saved_file_image.h"
#include "support/temp_dir.h"
#include "vcalc/memory_file.h"
#include "vcalc/real_number.h"
#include "vcalc/screen_font.h"
#include "vcalc/virtual_ti86.h"
#include "vcalc/wire_log.h"

namespace {

using vcalc::Memory;
using vcalc::Variable;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(MemoryTest, StoreKeepsNamesExactAndReplacesInPlace) {
  Memory memory;
  EXPECT_TRUE(memory.Store({"abc", 0, {1}}));
  EXPECT_TRUE(memory.Store({"ABC", 0, {2}}));
  EXPECT_TRUE(memory.Store({"Q", 0, {3}}));
  EXPECT_TRUE(memory.Store({"ABC", 0x0C, {4, 4}}));
  ASSERT_EQ(memory.variables().size(), 3u);
  EXPECT_EQ(memory.variables()[1], (Variable{"ABC", 0x0C, {4, 4}}));
  EXPECT_EQ(memory.Find("abc")->data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(memory.Find("Abc"), nullptr);
  EXPECT_TRUE(memory.Remove("abc"));
  EXPECT_FALSE(memory.Remove("abc"));
  EXPECT_EQ(memory.variables().front().name, "ABC");
}

TEST(MemoryTest, StoreRefusesWhatTheCalculatorCannotHold) {
  Memory memory;
  EXPECT_FALSE(memory.Store({"", 0, {}}));
  EXPECT_FALSE(memory.Store({"NINECHARS", 0, {}}));
  EXPECT_FALSE(memory.Store({"BIG", 0, std::vector<std::uint8_t>(65536)}));
  EXPECT_TRUE(memory.Store({"EIGHTCHR", 0, std::vector<std::uint8_t>(65535)}));
  EXPECT_EQ(memory.variables().size(), 1u);
}

TEST(MemoryTest, FreeMemoryFollowsWhatIsStored) {
  Memory memory;
  EXPECT_EQ(memory.FreeBytes(), vcalc::kUserMemoryBytes);
  memory.Store({"ABC", 0, std::vector<std::uint8_t>(10)});
  EXPECT_EQ(memory.FreeBytes(), vcalc::kUserMemoryBytes - Memory::CostOf(3, 10));
  memory.Store({"ABC", 0, std::vector<std::uint8_t>(100)});
  EXPECT_EQ(memory.FreeBytes(), vcalc::kUserMemoryBytes - Memory::CostOf(3, 100));
  memory.SetFreeBytes(20);
  EXPECT_EQ(memory.FreeBytes(), 20u);
  // Replacing ABC gives its room back first.
  EXPECT_TRUE(memory.Fits("ABC", 100 + 20));
  EXPECT_FALSE(memory.Fits("ABC", 100 + 21));
  EXPECT_TRUE(memory.Fits("X", 20 - Memory::CostOf(1, 0)));
  EXPECT_FALSE(memory.Fits("X", 20 - Memory::CostOf(1, 0) + 1));
  memory.set_capacity_bytes(0);
  EXPECT_EQ(memory.FreeBytes(), 0u);  // never below 0
}

TEST(MemoryTest, ChangedMarksEveryChangeOfTheVariables) {
  Memory memory;
  EXPECT_FALSE(memory.changed());
  memory.Store({"A", 0, {}});
  EXPECT_TRUE(memory.changed());
  memory.clear_changed();
  memory.screen()[0] = 1;
  memory.Remove("nothing");
  EXPECT_FALSE(memory.changed());
}

TEST(MemoryFileTest, SaveLoadAndCompare) {
  testing_support::TempDir dir;
  const Memory demo = vcalc::DemoMemory();
  ASSERT_TRUE(vcalc::SaveMemory(dir.PathOf("calc.86g"), demo));
  EXPECT_FALSE(dir.Exists("calc.86g.tmp"));
  Memory loaded;
  loaded.Store({"OLD", 0, {1}});
  loaded.screen()[5] = 0x55;
  ASSERT_TRUE(vcalc::LoadMemory(dir.PathOf("calc.86g"), &loaded));
  EXPECT_TRUE(loaded.SameVariables(demo));
  EXPECT_EQ(loaded.Find("OLD"), nullptr);
  EXPECT_EQ(loaded.screen()[5], 0x55);  // the screen is not in the file
  EXPECT_FALSE(loaded.changed());
  loaded.Store({"A", 0, {0}});
  EXPECT_FALSE(loaded.SameVariables(demo));
}

TEST(MemoryFileTest, WritesTheStandardGroupFileLayout) {
  Memory memory;
  const vcalc::RealBytes real = *vcalc::EncodeReal("2");
  memory.Store({"X", 0, {real.begin(), real.end()}});
  const std::vector<std::uint8_t> file = vcalc::EncodeGroupFile(memory);
  ASSERT_EQ(file.size(), 55u + 26u + 2u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "**TI86**");
  EXPECT_EQ(vcalc::ToHex({file.data() + 8, 3}), "1A 0A 00");
  EXPECT_EQ(vcalc::ToHex({file.data() + 53, 2}), "1A 00");
  EXPECT_EQ(vcalc::ToHex({file.data() + 55, 16}),
            "0C 00 0A 00 00 01 58 20 20 20 20 20 20 20 0A 00");
  std::uint16_t sum = 0;
  for (std::size_t i = 55; i < file.size() - 2; ++i)
    sum = static_cast<std::uint16_t>(sum + file[i]);
  EXPECT_EQ(file[file.size() - 2] | file[file.size() - 1] << 8, sum);
}

TEST(MemoryFileTest, ReadsTheFormsOtherWritersUse) {
  // The program's own entries (header length n + 4) and the other standard
  // signature; and the extended form.
  for (std::string_view signature :
       {testing_support::kStandardSignatureAlt, testing_support::kStandardSignature,
        testing_support::kExtendedSignature}) {
    const std::vector<std::uint8_t> file =
        Bytes(testing_support::SavedFileImage({{0x0C, "S", "hi"}}, signature));
    Memory memory;
    ASSERT_TRUE(vcalc::DecodeGroupFile(file, &memory)) << signature.substr(0, 8);
    ASSERT_EQ(memory.variables().size(), 1u);
    EXPECT_EQ(memory.variables()[0], (Variable{"S", 0x0C, Bytes("hi")}));
  }
}

TEST(MemoryFileTest, MemoryOverTheStandardLengthIsSavedInTheExtendedForm) {
  Memory memory;
  memory.Store({"BIG1", 0x0C, std::vector<std::uint8_t>(40'000, 1)});
  memory.Store({"BIG2", 0x0C, std::vector<std::uint8_t>(40'000, 2)});
  const std::vector<std::uint8_t> file = vcalc::EncodeGroupFile(memory);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "Kavik-86");
  Memory loaded;
  ASSERT_TRUE(vcalc::DecodeGroupFile(file, &loaded));
  EXPECT_TRUE(loaded.SameVariables(memory));
}

TEST(MemoryFileTest, BrokenFilesAreRefusedAndTheMemoryKept) {
  Memory source;
  source.Store({"AB", 0x0C, Bytes("xyz")});
  const std::vector<std::uint8_t> good = vcalc::EncodeGroupFile(source);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{60}, good.size() - 1}) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] ^= 0x01;
    cases.push_back({"one byte changed", bytes});
  }
  cases.push_back({"cut short", {good.begin(), good.end() - 3}});
  cases.push_back({"only a signature", {good.begin(), good.begin() + 11}});
  cases.push_back({"empty", {}});
  {
    // A name length above 8, with the checksum made right again.
    std::vector<std::uint8_t> bytes = good;
    bytes[55 + 5] = 9;
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(bytes[bytes.size() - 2] + 7);
    cases.push_back({"name too long", bytes});
  }
  {
    // A second size word pointing past the end, checksum right.
    std::vector<std::uint8_t> bytes = good;
    bytes[55 + 14] = 0x40;
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(bytes[bytes.size() - 2] + 0x3D);
    cases.push_back({"data past the end", bytes});
  }
  for (const Case& c : cases) {
    Memory memory;
    memory.Store({"KEEP", 0, {1}});
    EXPECT_FALSE(vcalc::DecodeGroupFile(c.bytes, &memory)) << c.what;
    ASSERT_EQ(memory.variables().size(), 1u) << c.what;
    EXPECT_EQ(memory.variables()[0].name, "KEEP");
  }
  Memory memory;
  EXPECT_TRUE(vcalc::DecodeGroupFile(good, &memory));
}

TEST(MemoryFileTest, MissingFileAndUnwritablePlaceFailCleanly) {
  testing_support::TempDir dir;
  Memory memory;
  memory.Store({"KEEP", 0, {1}});
  EXPECT_FALSE(vcalc::LoadMemory(dir.PathOf("none.86g"), &memory));
  EXPECT_FALSE(vcalc::LoadMemory(dir.path(), &memory));  // a directory
  EXPECT_EQ(memory.variables().size(), 1u);
  EXPECT_FALSE(vcalc::SaveMemory(dir.PathOf("no/such/dir/calc.86g"), memory));
  // A failed save leaves the file that was there.
  ASSERT_TRUE(vcalc::SaveMemory(dir.PathOf("calc.86g"), memory));
  const std::string before = dir.Read("calc.86g");
  EXPECT_FALSE(vcalc::SaveMemory(dir.path(), vcalc::DemoMemory()));
  EXPECT_EQ(dir.Read("calc.86g"), before);
}

// Reads the home screen back as text by matching each 6 x 8 cell with the
// font's glyphs.
std::string ReadRow(const vcalc::Screen& screen, int row) {
  static const std::string kCandidates =
      " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:-+=*/()\"><?!^{}";
  std::string text;
  for (int column = 0; column < vcalc::kTextColumns; ++column) {
    char found = '#';
    for (char c : kCandidates) {
      vcalc::Screen glyph{};
      vcalc::DrawText(glyph, 0, 0, std::string(1, c));
      bool same = true;
      for (int y = 0; y < 8 && same; ++y) {
        for (int x = 0; x < 6 && same; ++x) {
          same = vcalc::PixelAt(glyph, x, y) == vcalc::PixelAt(screen, column * 6 + x, row * 8 + y);
        }
      }
      if (same) {
        found = c;
        break;
      }
    }
    text.push_back(found);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ScreenFontTest, PixelsAreRowsOf16BytesLeftmostInTheTopBit) {
  vcalc::Screen screen{};
  vcalc::SetPixel(screen, 0, 0, true);
  vcalc::SetPixel(screen, 127, 63, true);
  vcalc::SetPixel(screen, 9, 1, true);
  vcalc::SetPixel(screen, 128, 0, true);  // off the screen
  EXPECT_EQ(screen[0], 0x80);
  EXPECT_EQ(screen[17], 0x40);
  EXPECT_EQ(screen[1023], 0x01);
  vcalc::DrawText(screen, 0, 0, "T");
  EXPECT_EQ(screen[0], 0xF8);   // the T's bar: five dark pixels
  EXPECT_EQ(screen[16], 0x20);  // and its stem
  EXPECT_TRUE(vcalc::PixelAt(screen, 2, 6));
  EXPECT_FALSE(vcalc::PixelAt(screen, 2, 7));
}

TEST(ScreenFontTest, GlyphsAreAllDifferentAndUnknownCharactersAreBlank) {
  vcalc::Screen screen{};
  vcalc::DrawText(screen, 0, 0, "Hi \x01~");
  EXPECT_EQ(ReadRow(screen, 0), "Hi");
  vcalc::DrawText(screen, 18, 1, "ABCDEF");  // cut at the right edge
  EXPECT_EQ(ReadRow(screen, 1), std::string(18, ' ') + "ABC");
}

TEST(DemoMemoryTest, VariablesDecodeAsWhatTheyClaim) {
  const Memory demo = vcalc::DemoMemory();
  auto real = [](const std::vector<std::uint8_t>& data, std::size_t at) {
    vcalc::RealBytes bytes{};
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
              data.begin() + static_cast<std::ptrdiff_t>(at + 10), bytes.begin());
    return vcalc::FormatReal(bytes);
  };
  ASSERT_NE(demo.Find("A"), nullptr);
  EXPECT_EQ(vcalc::ToHex(demo.Find("A")->data), "00 00 FC 62 83 18 53 07 18 00");
  EXPECT_EQ(real(demo.Find("A")->data, 0), "6.28318530718e0");
  EXPECT_EQ(real(demo.Find("B")->data, 0), "-4.25e1");
  EXPECT_EQ(real(demo.Find("X")->data, 0), "1.5e-3");
  const Variable* z = demo.Find("Z");
  ASSERT_EQ(z->data.size(), 20u);
  EXPECT_EQ(z->type, vcalc::kTypeComplex);
  EXPECT_EQ(real(z->data, 0) + " " + real(z->data, 10), "3e0 4e0");
  const Variable* greet = demo.Find("GREET");
  EXPECT_EQ(greet->type, vcalc::kTypeString);
  EXPECT_EQ(greet->data[0] | greet->data[1] << 8, 11);
  EXPECT_EQ(std::string(greet->data.begin() + 2, greet->data.end()), "HELLO TI-86");
  const Variable* program = demo.Find("PROG1");
  EXPECT_EQ(program->type, vcalc::kTypeProgram);
  EXPECT_EQ(static_cast<std::size_t>(program->data[0] | program->data[1] << 8),
            program->data.size() - 2);
  const Variable* matrix = demo.Find("MAT");
  EXPECT_EQ(matrix->type, vcalc::kTypeRealMatrix);
  EXPECT_EQ(matrix->data.size(), 2u + 4 * 10);
  EXPECT_EQ(real(matrix->data, 2 + 3 * 10), "4e0");
  const Variable* picture = demo.Find("PIC1");
  EXPECT_EQ(picture->type, vcalc::kTypePicture);
  EXPECT_EQ(vcalc::ToHex({picture->data.data(), 2}), "F0 03");
  EXPECT_EQ(picture->data.size(), 2u + 1008);
  static const struct {
    const char* name;
    std::size_t count;
    const char* last;
  } kLists[] = {{"L1", 4, "4e0"}, {"xStat", 5, "5e0"}, {"yStat", 5, "1.01e1"}};
  for (const auto& list : kLists) {
    const Variable* variable = demo.Find(list.name);
    ASSERT_NE(variable, nullptr) << list.name;
    EXPECT_EQ(variable->type, vcalc::kTypeRealList) << list.name;
    EXPECT_EQ(static_cast<std::size_t>(variable->data[0] | variable->data[1] << 8), list.count);
    EXPECT_EQ(variable->data.size(), 2 + 10 * list.count) << list.name;
    EXPECT_EQ(real(variable->data, 2 + 10 * (list.count - 1)), list.last) << list.name;
  }
  EXPECT_EQ(demo.variables().size(), 11u);
  EXPECT_GT(demo.FreeBytes(), 90'000u);
  EXPECT_FALSE(demo.changed());
}

TEST(DemoMemoryTest, HomeScreenShowsReadableText) {
  const Memory demo = vcalc::DemoMemory();
  const char* const kRows[] = {
      "2*A",         "        12.5663706144", "B+X", "             -42.4985", "prgm PROG1",
      "HELLO TI-86", "                 Done", "",
  };
  for (int row = 0; row < vcalc::kTextRows; ++row) {
    EXPECT_EQ(ReadRow(demo.screen(), row), kRows[row]) << "row " << row;
  }
}

}  // namespace
