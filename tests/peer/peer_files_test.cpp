// The distribution's TI file library as a peer: it reads the saved files that
// m -i makes from PC data, and v shows what it writes. Built only where the
// library is installed.
#include <gtest/gtest.h>

// The library's C headers use a keyword C++ spells otherwise.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

#include <cstring>
#include <string>
#include <vector>

#include "scenario/saved_file_forms.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

class PeerLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tifiles_library_init(); }
  static void TearDownTestSuite() { tifiles_library_exit(); }
  PeerLibrary() : r_(0) { r_.SetIni("LPT1"); }
  CalcRig r_;
};

struct PeerEntry {
  std::string name;
  int type = 0;
  std::string data;
};

// What the peer finds in the file; empty when it refuses it.
std::vector<PeerEntry> PeerRead(const std::string& path) {
  std::vector<PeerEntry> found;
  FileContent* content = tifiles_content_create_regular(CALC_TI86);
  // What a refused read leaves is not safe to free (the library crashes).
  if (tifiles_file_read_regular(path.c_str(), content) != 0) return found;
  EXPECT_EQ(content->model, CALC_TI86);
  for (unsigned i = 0; i < content->num_entries; ++i) {
    const VarEntry* ve = content->entries[i];
    found.push_back(
        {ve->name, ve->type, std::string(reinterpret_cast<const char*>(ve->data), ve->size)});
  }
  tifiles_content_delete_regular(content);
  return found;
}

std::string RealOf(std::uint8_t flags, std::uint16_t exponent,
                   std::initializer_list<std::uint8_t> bcd) {
  const std::vector<std::uint8_t> bytes = Real(exponent, bcd);
  std::string data(bytes.begin(), bytes.end());
  data[0] = static_cast<char>(flags);
  return data;
}

TEST_F(PeerLibrary, ReadsTheListMadeFromASpreadsheetColumn) {
  r_.rig().dir().Write("L1.csv", "\"1.5\"\r\n2\r\n\"-3.25\"\r\n");
  r_.rig().dir().Write("M.csv", "1,2\r\n3,4\r\n");
  ASSERT_EQ(r_.Run("m -i lab.86g L1.csv M.csv A=(1,-2)"), 0);
  const std::vector<PeerEntry> entries = PeerRead(r_.rig().dir().PathOf("lab.86g"));
  ASSERT_EQ(entries.size(), 3u);
  std::string list("\x03\x00", 2);
  list +=
      RealOf(0, 0xFC00, {0x15}) + RealOf(0, 0xFC00, {0x20}) + RealOf(0x80, 0xFC00, {0x32, 0x50});
  EXPECT_EQ(entries[0].name, "L1");
  EXPECT_EQ(entries[0].type, 0x04);
  EXPECT_EQ(entries[0].data, list);
  EXPECT_EQ(entries[1].name, "M");
  EXPECT_EQ(entries[1].type, 0x06);
  EXPECT_EQ(entries[1].data, std::string("\x02\x02", 2) + RealOf(0, 0xFC00, {0x10}) +
                                 RealOf(0, 0xFC00, {0x20}) + RealOf(0, 0xFC00, {0x30}) +
                                 RealOf(0, 0xFC00, {0x40}));
  EXPECT_EQ(entries[2].name, "A");
  EXPECT_EQ(entries[2].type, 0x01);
  EXPECT_EQ(entries[2].data, RealOf(0, 0xFC00, {0x10}) + RealOf(0x80, 0xFC00, {0x20}));
}

// A group of a file with names padded to 8 bytes and one with short names
// writes every entry in one header form, which the peer reads with the same
// variables as the two files (a mix of forms it refuses).
TEST_F(PeerLibrary, ReadsAGroupOfFilesWithPaddedAndShortNames) {
  const std::string real = RealOf(0, 0xFC00, {0x42});
  r_.rig().dir().Write("padded.86g", StandardFile({{"PAD", 0x00, real, NamePad::kBlanks},
                                                   {"ZERO", 0x00, real, NamePad::kZeros}}));
  r_.rig().dir().Write("short.86g", StandardFile({{"A", 0x00, real, NamePad::kNone}}));
  ASSERT_EQ(r_.Run("m -g all.86g padded.86g short.86g"), 0);
  const std::vector<PeerEntry> padded = PeerRead(r_.rig().dir().PathOf("padded.86g"));
  const std::vector<PeerEntry> short_names = PeerRead(r_.rig().dir().PathOf("short.86g"));
  const std::vector<PeerEntry> all = PeerRead(r_.rig().dir().PathOf("all.86g"));
  ASSERT_EQ(padded.size(), 2u);
  ASSERT_EQ(short_names.size(), 1u);
  ASSERT_EQ(all.size(), 3u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const PeerEntry& from = i < 2 ? padded[i] : short_names[0];
    EXPECT_EQ(all[i].name, from.name) << i;
    EXPECT_EQ(all[i].type, from.type) << i;
    EXPECT_EQ(all[i].data, from.data) << i;
  }
  const ReadBack group = ReadSavedFile(r_.rig().dir().Read("all.86g"));
  ASSERT_EQ(group.error, "");
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{EntryBytes({"PAD", 0x00, real, NamePad::kNone}),
                                      EntryBytes({"ZERO", 0x00, real, NamePad::kNone}),
                                      EntryBytes({"A", 0x00, real, NamePad::kNone})}));
}

TEST_F(PeerLibrary, ViewShowsWhatThePeerWrites) {
  FileContent* content = tifiles_content_create_regular(CALC_TI86);
  const std::string list = std::string("\x02\x00", 2) + RealOf(0, 0xFC00 + 23, {0x60, 0x20}) +
                           RealOf(0x80, 0xFC00 - 12, {0x15});
  VarEntry* ve = tifiles_ve_create_alloc_data(static_cast<std::uint32_t>(list.size()));
  std::strcpy(ve->name, "L2");
  ve->type = 0x04;
  ve->size = static_cast<std::uint32_t>(list.size());
  std::memcpy(ve->data, list.data(), list.size());
  tifiles_content_add_entry(content, ve);
  const std::string path = r_.rig().dir().PathOf("peer.86l");
  ASSERT_EQ(tifiles_file_write_regular(path.c_str(), content, nullptr), 0);
  tifiles_content_delete_regular(content);

  ASSERT_EQ(r_.Run("v peer.86l"), 0);
  EXPECT_EQ(r_.Console(), "L2 = {6.02E23,-1.5E-12}\n");
}

}  // namespace
}  // namespace scenario
