// The demo calculator's memory: a few variables of each common kind in the
// calculator's own data layouts, and a home screen with a short session.
#include <string>
#include <string_view>
#include <vector>

#include "vcalc/real_number.h"
#include "vcalc/screen_font.h"
#include "vcalc/virtual_ti86.h"

namespace vcalc {
namespace {

void AppendReal(std::vector<std::uint8_t>* data, std::string_view text) {
  const RealBytes real = *EncodeReal(text);
  data->insert(data->end(), real.begin(), real.end());
}

void AppendWord(std::vector<std::uint8_t>* data, std::size_t value) {
  data->push_back(static_cast<std::uint8_t>(value & 0xFF));
  data->push_back(static_cast<std::uint8_t>(value >> 8));
}

Variable Real(std::string name, std::string_view text) {
  Variable variable{std::move(name), kTypeReal, {}};
  AppendReal(&variable.data, text);
  return variable;
}

Variable List(std::string name, const std::vector<std::string_view>& items) {
  Variable variable{std::move(name), kTypeRealList, {}};
  AppendWord(&variable.data, items.size());
  for (std::string_view item : items) AppendReal(&variable.data, item);
  return variable;
}

// Strings and programs: a 2-byte length, then their bytes.
Variable Text(std::string name, std::uint8_t type, std::string_view text) {
  Variable variable{std::move(name), type, {}};
  AppendWord(&variable.data, text.size());
  variable.data.insert(variable.data.end(), text.begin(), text.end());
  return variable;
}

// A picture: 128 x 63 pixels after its 2-byte size, axes and a parabola.
Variable Picture(std::string name) {
  constexpr int kRows = 63;
  Variable variable{std::move(name), kTypePicture, {}};
  AppendWord(&variable.data, kRows * 16);
  std::vector<std::uint8_t> pixels(kRows * 16, 0);
  auto set = [&pixels](int x, int y) {
    if (x < 0 || x >= 128 || y < 0 || y >= kRows) return;
    pixels[static_cast<std::size_t>(y * 16 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  for (int x = 0; x < 128; ++x) set(x, 31);
  for (int y = 0; y < kRows; ++y) set(63, y);
  for (int x = 0; x < 128; ++x) set(x, 55 - (x - 63) * (x - 63) / 80);
  variable.data.insert(variable.data.end(), pixels.begin(), pixels.end());
  return variable;
}

// Right-aligned, as the calculator shows results.
void DrawResult(Screen& screen, int row, std::string_view text) {
  DrawText(screen, kTextColumns - static_cast<int>(text.size()), row, text);
}

}  // namespace

Memory DemoMemory() {
  Memory memory;
  memory.Store(Real("A", "6.28318530718"));
  memory.Store(Real("B", "-42.5"));
  memory.Store(Real("X", "1.5e-3"));
  Variable complex{"Z", kTypeComplex, {}};
  AppendReal(&complex.data, "3");
  AppendReal(&complex.data, "4");
  memory.Store(std::move(complex));
  memory.Store(List("L1", {"1", "2", "3", "4"}));
  // A matrix: columns, rows, then the elements row by row.
  Variable matrix{"MAT", kTypeRealMatrix, {2, 2}};
  for (std::string_view item : {"1", "2", "3", "4"}) AppendReal(&matrix.data, item);
  memory.Store(std::move(matrix));
  memory.Store(Text("GREET", kTypeString, "HELLO TI-86"));
  // The program's body is kept as plain characters.
  memory.Store(Text("PROG1", kTypeProgram, ":Disp GREET\n:Disp 2*A\n"));
  memory.Store(Picture("PIC1"));
  memory.Store(List("xStat", {"1", "2", "3", "4", "5"}));
  memory.Store(List("yStat", {"2.1", "3.9", "6.2", "7.8", "10.1"}));

  Screen& screen = memory.screen();
  DrawText(screen, 0, 0, "2*A");
  DrawResult(screen, 1, "12.5663706144");
  DrawText(screen, 0, 2, "B+X");
  DrawResult(screen, 3, "-42.4985");
  DrawText(screen, 0, 4, "prgm PROG1");
  DrawText(screen, 0, 5, "HELLO TI-86");
  DrawResult(screen, 6, "Done");
  memory.clear_changed();
  return memory;
}

}  // namespace vcalc
