// The screen capture saved as a PNG (s NAME.png), read back by libpng's own
// reader and compared pixel by pixel with the calculator's screen.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calc/file_fault_machine.h"
#include "scenario/screen_pattern.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

struct Picture {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;  // one byte a pixel, rows top first
};

Picture ReadPng(const std::string& bytes) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return picture;
  image.format = PNG_FORMAT_GRAY;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.grey.resize(PNG_IMAGE_SIZE(image));
  picture.ok = png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr) != 0;
  return picture;
}

class ScreenPng : public ::testing::Test {
 protected:
  ScreenPng() : r_(1) {
    r_.SetIni("LPT1");
    DrawPattern(r_.memory().screen());
  }
  CalcRig r_;
};

TEST_F(ScreenPng, PngIsTheCalculatorScreenUprightWithDarkPixelsBlack) {
  r_.rig().dir().Write("shot.png", "an older picture");
  EXPECT_EQ(r_.Run("s shot.png"), 0);
  EXPECT_EQ(r_.Console(), "Getting screen\n" + OpenedOn("LPT1") + "Saving screen to shot.png\n");
  const Picture picture = ReadPng(r_.rig().dir().Read("shot.png"));
  ASSERT_TRUE(picture.ok);
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 64);
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      const std::uint8_t grey = picture.grey[static_cast<std::size_t>(y * 128 + x)];
      const std::uint8_t expected = CalcDark(r_.memory().screen(), x, y) ? 0 : 255;
      wrong += grey != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(picture.grey[0], 0) << "the calculator's top-left pixel, black";
  EXPECT_EQ(picture.grey[63 * 128], 255) << "bottom left, white";
  EXPECT_EQ(r_.Ini(), IniWithPort("LPT1"));
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

TEST_F(ScreenPng, ExtensionInAnyCaseMakesAPngAndEveryOtherNameTheBitmap) {
  static const struct {
    const char* name;
    bool png;
  } kCases[] = {{"SHOT.PNG", true}, {"a.Png", true},     {"shot.pngx", false},
                {"png", false},     {".png.bmp", false}, {"shot", false}};
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    DrawPattern(r.memory().screen());
    EXPECT_EQ(r.Run(std::string("s ") + c.name), 0) << c.name;
    const std::string file = r.rig().dir().Read(c.name);
    if (c.png) {
      const Picture picture = ReadPng(file);
      EXPECT_TRUE(picture.ok && picture.width == 128 && picture.height == 64) << c.name;
    } else {
      EXPECT_EQ(file.size(), 1086u) << c.name;
      EXPECT_EQ(file.substr(0, 2), "BM") << c.name;
    }
  }
}

TEST_F(ScreenPng, PngThatCannotBeWrittenEndsWithCode12) {
  EXPECT_EQ(r_.Run("s nodir/shot.png"), 12);
  EXPECT_EQ(r_.Console(), "Getting screen\n" + OpenedOn("LPT1") +
                              "Saving screen to nodir/shot.png\n"
                              "  Error : cannot write the PNG to file nodir/shot.png\n");

  // A write that fails half way through the picture.
  CalcRig r(1);
  r.SetIni("LPT1");
  calc_test::FileFaultMachine faulty(r.rig().pc());
  faulty.faults().write_budget = IniWithPort("LPT1").size() + 20;
  EXPECT_EQ(RunOn(faulty, r.rig(), "s shot.png"), 12);
  const std::string console = r.Console();
  const std::string last = "  Error : cannot write the PNG to file shot.png\n";
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  EXPECT_EQ(r.rig().pc().files().open_count(), 0);
}

}  // namespace
}  // namespace scenario
