// Rewriting saved files for the full-screen mode: entries gathered from
// several files, entries removed, and the earlier file kept on any failure.
#include "tui/saved_file_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/calc_rig.h"

namespace calc_test {
namespace {

const FileEntry kX{0x00, "X", std::string(10, '\x11')};
const FileEntry kY{0x12, "PROG1", "\x04\x00\xE1\x3A\x44\x69"};
const FileEntry kZ{0x0C, "S1", "\x02\x00Hi", 12, ' '};  // the maker's padded header

// Offset of entry i of a file made by SavedFile.
std::int32_t PositionOf(const std::vector<FileEntry>& entries, std::size_t i, bool extended) {
  std::int32_t at = 11 + 42 + (extended ? 4 : 2);
  for (std::size_t k = 0; k < i; ++k) at += static_cast<std::int32_t>(entries[k].Encode().size());
  return at;
}

class SavedFileEdit : public CalcRig {
 protected:
  SavedFileEdit() { TheCalculator = std::make_unique<Ti86Link>(0); }
  ~SavedFileEdit() override { TheCalculator.reset(); }
};

TEST_F(SavedFileEdit, WriteSavedEntries_TakesEntriesOfSeveralFilesInTheirOrder) {
  const std::vector<FileEntry> a = {kX, kY};
  const std::vector<FileEntry> b = {kZ};
  dir_.Write("a.86g", SavedFile(a, kExtendedSignature));
  dir_.Write("b.86g", SavedFile(b));
  ASSERT_TRUE(WriteSavedEntries(
      "out.86g", {{"b.86g", PositionOf(b, 0, false)}, {"a.86g", PositionOf(a, 1, true)}},
      "new comment"));
  // Entries as they were, padded header included; the standard form, as it fits.
  EXPECT_EQ(Hex(dir_.Read("out.86g")), Hex(SavedFile({kZ, kY}, kStandardSignature, "new comment")));
  EXPECT_FALSE(dir_.Exists("out.86g.part"));
}

TEST_F(SavedFileEdit, WriteSavedEntries_PastTheStandardLengthWritesTheExtendedForm) {
  const FileEntry big1{0x12, "BIG1", std::string(40000, 'a')};
  const FileEntry big2{0x12, "BIG2", std::string(30000, 'b')};
  dir_.Write("big.86g", SavedFile({big1, big2}, kExtendedSignature));
  const std::vector<FileEntry> entries = {big1, big2};
  ASSERT_TRUE(WriteSavedEntries(
      "out.86g",
      {{"big.86g", PositionOf(entries, 0, true)}, {"big.86g", PositionOf(entries, 1, true)}}, "c"));
  EXPECT_EQ(dir_.Read("out.86g"), SavedFile(entries, kExtendedSignature, "c"));
}

TEST_F(SavedFileEdit, FailureLeavesTheEarlierFileAsItWas) {
  const std::vector<FileEntry> source = {kX, kY};
  static const struct {
    const char* what;
    void (*fault)(FileFaults*);
    bool missing_source;
  } kCases[] = {
      {"write fails half way", [](FileFaults* f) { f->write_budget = 60; }, false},
      {"close fails", [](FileFaults* f) { f->fail_close = true; }, false},
      {"create fails", [](FileFaults* f) { f->fail_create = true; }, false},
      {"a source is gone", [](FileFaults*) {}, true},
  };
  for (const auto& c : kCases) {
    dir_.Write("src.86g", SavedFile(source));
    dir_.Write("out.86g", "the earlier file");
    faults() = FileFaults{};
    c.fault(&faults());
    const std::string file = c.missing_source ? "gone.86g" : "src.86g";
    EXPECT_FALSE(WriteSavedEntries("out.86g", {{file, PositionOf(source, 0, false)}}, "c"))
        << c.what;
    faults() = FileFaults{};
    EXPECT_EQ(dir_.Read("out.86g"), "the earlier file") << c.what;
    EXPECT_FALSE(dir_.Exists("out.86g.part")) << c.what;
  }
}

TEST_F(SavedFileEdit, RemoveSavedEntries_KeepsTheOtherEntriesAndTheComment) {
  const std::vector<FileEntry> entries = {kX, kY, kZ};
  dir_.Write("g.86g", SavedFile(entries, kStandardSignature, "keep me"));
  ASSERT_TRUE(RemoveSavedEntries("g.86g", {PositionOf(entries, 1, false)}));
  EXPECT_EQ(Hex(dir_.Read("g.86g")), Hex(SavedFile({kX, kZ}, kStandardSignature, "keep me")));

  // Every entry gone: a valid file without entries.
  const std::vector<FileEntry> left = {kX, kZ};
  ASSERT_TRUE(
      RemoveSavedEntries("g.86g", {PositionOf(left, 0, false), PositionOf(left, 1, false)}));
  EXPECT_EQ(Hex(dir_.Read("g.86g")), Hex(SavedFile({}, kStandardSignature, "keep me")));
}

TEST_F(SavedFileEdit, RemoveSavedEntries_FromAFileThatIsNoSavedFileChangesNothing) {
  dir_.Write("bad.86g", "not a saved file at all, but long enough to read a header from it");
  EXPECT_FALSE(RemoveSavedEntries("bad.86g", {55}));
  EXPECT_EQ(dir_.Read("bad.86g"),
            "not a saved file at all, but long enough to read a header from it");
}

}  // namespace
}  // namespace calc_test
