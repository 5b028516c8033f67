// Capturing the virtual TI-86's screen into a bitmap (s).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "scenario/screen_pattern.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

// Reads a number stored lowest byte first by starting at its highest byte: 3E 04 00 00 gives
// 0x43E, or 1086. The cast keeps bytes above 0x7F from turning negative. Bounds are left to the
// caller.
std::uint32_t Le(const std::string& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// A small reader of one-bit bitmaps, written from the file format alone:
// dark(x, y) with y counted from the top of the picture as a viewer shows it.
class Bitmap {
 public:
  explicit Bitmap(std::string bytes) : b_(std::move(bytes)) {}

  // 62 is 14 bytes of file header, 40 of picture header and two palette entries of 4. The size is
  // tested first because the reads after it are unchecked, and the other methods rely on this
  // having returned true.
  bool Valid() const {
    return b_.size() >= 62 && b_.substr(0, 2) == "BM" && Le(b_, 14, 4) == 40 &&
           Le(b_, 28, 2) == 1 && Le(b_, 30, 4) == 0 && Le(b_, 2, 4) == b_.size();
  }
  int Width() const { return static_cast<int>(Le(b_, 18, 4)); }
  // Read as signed, since a negative height means that the top row is stored first.
  int Height() const { return static_cast<int>(static_cast<std::int32_t>(Le(b_, 22, 4))); }
  // The colour of a pixel as red + green + blue of its palette entry.
  int Brightness(int x, int y) const {
    const int rows = Height() < 0 ? -Height() : Height();
    // Rows are padded to a multiple of 4 bytes: 128 pixels give (128 + 31) / 32 * 4 = 16 bytes. 64
    // rows take 1024, and with the 62 before them the file has 1086.
    const int stride = ((Width() + 31) / 32) * 4;
    // A positive height stores the bottom row first.
    const int stored_row = Height() > 0 ? rows - 1 - y : y;
    const std::size_t at = Le(b_, 10, 4) + static_cast<std::size_t>(stored_row * stride + x / 8);
    // The leftmost pixel is the highest bit of its byte: x = 9 lies in byte 1 and is shifted right
    // by 6.
    const int index = (static_cast<std::uint8_t>(b_[at]) >> (7 - x % 8)) & 1;
    // The palette follows both headers, at 14 + 40 = 54, so index 1 is at 58. The lookup is needed
    // because the bit alone does not say which colour is dark.
    const std::size_t entry = 14 + Le(b_, 14, 4) + static_cast<std::size_t>(index) * 4;
    return static_cast<std::uint8_t>(b_[entry]) + static_cast<std::uint8_t>(b_[entry + 1]) +
           static_cast<std::uint8_t>(b_[entry + 2]);
  }
  bool Dark(int x, int y) const { return Brightness(x, y) < 3 * 128; }

 private:
  std::string b_;
};

class ScreenCapture : public ::testing::Test {
 protected:
  ScreenCapture() : r_(1) {
    r_.SetIni("LPT1");
    DrawPattern(r_.memory().screen());
  }
  // Every run saves the configuration unchanged.
  void TearDown() override { EXPECT_EQ(r_.Ini(), IniWithPort("LPT1")); }
  CalcRig r_;
};

TEST_F(ScreenCapture, BitmapShowsTheCalculatorScreenUpright) {
  r_.rig().dir().Write("shot.bmp", "an older picture, longer than nothing");
  EXPECT_EQ(r_.Run("s shot.bmp"), 0);
  EXPECT_EQ(r_.Console(), "Getting screen\n" + OpenedOn("LPT1") + "Saving screen to shot.bmp\n");
  const std::string file = r_.rig().dir().Read("shot.bmp");
  ASSERT_EQ(file.size(), 1086u);
  const Bitmap bmp(file);
  ASSERT_TRUE(bmp.Valid());
  ASSERT_EQ(bmp.Width(), 128);
  ASSERT_EQ(bmp.Height(), 64);
  EXPECT_TRUE(bmp.Dark(0, 0)) << "the calculator's top-left pixel";
  // Together with the dark corner above, this light one exposes a picture stored upside down
  // before the pixels are counted.
  EXPECT_FALSE(bmp.Dark(0, 63));
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) wrong += bmp.Dark(x, y) != CalcDark(r_.memory().screen(), x, y);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(bmp.Brightness(1, 1), 0) << "dark is black";
  EXPECT_EQ(bmp.Brightness(2, 1), 3 * 255) << "light is white";
  // The screen request and its acknowledgement.
  const std::string pc = r_.calc().wire_log().Hex(vcalc::Direction::kFromPc);
  // Three packets of 4 bytes without data: the ready check 68, the request 6D, and 56 to
  // acknowledge the picture.
  EXPECT_EQ(pc, "06 68 00 00 06 6D 00 00 06 56 00 00");
}

TEST_F(ScreenCapture, WithoutANameTheBitmapGoesToStandardOutputByteForByte) {
  EXPECT_EQ(r_.Run("s shot.bmp"), 0);
  const std::string file = r_.rig().dir().Read("shot.bmp");

  CalcRig out(1);
  out.SetIni("LPT1");
  DrawPattern(out.memory().screen());
  EXPECT_EQ(out.Run("s"), 0);
  EXPECT_EQ(out.Console(), "Getting screen\n" + OpenedOn("LPT1") + "Saving screen to \n");
  // The bitmap's bytes are captured apart from the console text, and must equal the file the other
  // rig wrote from the same pattern.
  EXPECT_EQ(out.rig().pc().files().captured_stdout(), file);
}

TEST_F(ScreenCapture, SilentCalculatorEndsWithCode20AndWritesNothing) {
  // Ready at the check, then silent: the screen request meets nobody.
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:8"));
  EXPECT_EQ(r_.Run("s shot.bmp"), 20);
  EXPECT_EQ(r_.Console(), "Getting screen\n" + OpenedOn("LPT1") + kDataTimeoutText);
  EXPECT_FALSE(r_.rig().dir().Exists("shot.bmp"));

  CalcRig off(1);
  off.SetIni("LPT1");
  off.calc().set_fault(vcalc::FaultPlan::Parse("off"));
  EXPECT_EQ(off.Run("s shot.bmp"), 20);
  // Without an answer the port is never reported as opened, so the text breaks off after the dot
  // and OpenedOn does not fit here.
  EXPECT_EQ(off.Console(),
            "Getting screen\nUsing port LPT1\n"
            "Please do not get impatient if this takes a short while.\n"
            "Opening Port ." +
                kDataTimeoutText);
  EXPECT_FALSE(off.rig().dir().Exists("shot.bmp"));
}

TEST_F(ScreenCapture, SelectorIsRefusedWithAKeyAndTheCaptureGoesOn) {
  // Queued before the run, because the refusal takes one key before the capture goes on.
  r_.rig().keys().Push(' ');
  EXPECT_EQ(r_.Run("s shot.bmp =PROG1"), 0);
  EXPECT_EQ(r_.Console(), "Screen captures cannot have variable names!\nGetting screen\n" +
                              OpenedOn("LPT1") + "Saving screen to shot.bmp\n");
  EXPECT_EQ(r_.rig().keys().reads(), 1);
  EXPECT_EQ(r_.rig().dir().Read("shot.bmp").size(), 1086u);
}

TEST_F(ScreenCapture, BitmapThatCannotBeWrittenEndsWithCode12) {
  // A device is refused before the link opens.
  static const struct {
    const char* name;
    std::string console;
  } kCases[] = {
      {"nodir/shot.bmp", "Getting screen\n" + OpenedOn("LPT1") +
                             "Saving screen to nodir/shot.bmp\n"
                             "  Error : cannot write the bitmap to file nodir/shot.bmp\n"},
      {"/dev/full",
       "Getting screen\n  Error : cannot create file /dev/full: it is a character device\n"},
  };
  for (const auto& [name, console] : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    // The missing directory is noticed when the fetched picture is saved, the device before the
    // port is opened, so the console texts differ although the code is the same.
    EXPECT_EQ(r.Run(std::string("s ") + name), 12) << name;
    EXPECT_EQ(r.Console(), console) << name;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << name;
  }
}

}  // namespace
}  // namespace scenario
