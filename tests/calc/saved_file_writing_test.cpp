#include <gtest/gtest.h>

#include "calc/calc_rig.h"

namespace calc_test {
namespace {

// A saved file being written takes its name only when FinishFile completes
// it; every other way it ends leaves what had the name as it was.
class SavedFileWriting : public CalcRig {};

TEST_F(SavedFileWriting, FileEndedAnyOtherWayThanFinishLeavesTheEarlierOne) {
  static const struct {
    const char* what;
    void (*end)(Ti86Link&);
  } kCases[] = {
      {"closed", [](Ti86Link& link) { link.CloseFile(); }},
      {"discarded", [](Ti86Link& link) { link.DiscardFile(); }},
      {"abandoned", [](Ti86Link& link) { link.AbandonFile(); }},
      {"another file opened", [](Ti86Link& link) { link.OpenFile("other.86g"); }},
      {"another file created", [](Ti86Link& link) { link.CreateFile("other.86g"); }},
  };
  for (const auto& c : kCases) {
    dir_.Write("out.86g", "earlier");
    link_->FormatFlag = 0;
    link_->CreateFile("out.86g");
    ASSERT_EQ(link_->FileError, kFileOk) << c.what;
    ASSERT_TRUE(link_->Files.WriteDataFile("entry", 5)) << c.what;
    c.end(*link_);
    EXPECT_EQ(dir_.Read("out.86g"), "earlier") << c.what;
    EXPECT_EQ(dir_.Beside("out.86g"), std::vector<std::string>{}) << c.what;
    link_->CloseFile();
    EXPECT_EQ(OpenFiles(), 0) << c.what;
  }
  // Finished, it takes the name.
  link_->CreateFile("out.86g");
  link_->FinishFile();
  EXPECT_EQ(link_->FileError, kFileOk);
  EXPECT_EQ(dir_.Read("out.86g").substr(0, 8), "Kavik-86");
}

}  // namespace
}  // namespace calc_test
