// kavik-ti32 at start: its banner, and no check of free memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/version.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/program_run.h"

static_assert(testing_support::kBuild32, "a suite of kavik_tests32 only");

namespace {

using testing_support::kTi86Mode;
using testing_support::ProgramRig;
using testing_support::WriteConfig;

constexpr std::uint8_t kStartAttr = 0x1E;  // yellow on blue: unlike the banner's colours

TEST(Build32Start, BannerReadsKavikTiThen32ThenTheVersion) {
  ProgramRig rig;
  rig.pc().SetTextAttr(kStartAttr);
  WriteConfig(rig, "TI-86");
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(),
            "\nKavik-TI'32 " + std::string(kVersionText) +
                " SILENT Linking software for dos (c) 2026 the kavik-ti authors\n\n" + kTi86Mode +
                "TUI/GUI system not implemented yet, sorry!\n");

  // "Kavik-TI" and "'32 " in bright white, the version on in light grey.
  const auto& screen = rig.pc().screen();
  EXPECT_EQ(rig.Row(1).substr(0, 20), "Kavik-TI'32 " + std::string(kVersionText));
  for (int x = 0; x < 12; ++x) EXPECT_EQ(screen.CellAt(x, 1).attr, 0x1F) << "column " << x;
  for (int x = 12; x < 20; ++x) EXPECT_EQ(screen.CellAt(x, 1).attr, 0x17) << "column " << x;
  EXPECT_EQ(screen.attr(), kStartAttr);
}

TEST(Build32Start, LittleFreeConventionalMemoryStartsWithoutTheMemoryMessage) {
  static const std::uint32_t kFree[] = {0, 1000, 282135};
  for (std::uint32_t free_bytes : kFree) {
    ProgramRig rig;
    WriteConfig(rig, "TI-86");
    rig.pc().set_mem_avail(free_bytes);
    // b without a file name: a run that ends before the link.
    EXPECT_EQ(rig.Run("b"), 1) << free_bytes;
    EXPECT_EQ(rig.transcript().rfind(
                  testing_support::kBannerText + kTi86Mode + "Getting Backup?\nError : ", 0),
              0u)
        << free_bytes;
  }
}

}  // namespace
