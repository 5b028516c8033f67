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
  if (tifiles_file_read_regular(path.c_str(), content) == 0) {
    EXPECT_EQ(content->model, CALC_TI86);
    for (unsigned i = 0; i < content->num_entries; ++i) {
      const VarEntry* ve = content->entries[i];
      found.push_back(
          {ve->name, ve->type, std::string(reinterpret_cast<const char*>(ve->data), ve->size)});
    }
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
