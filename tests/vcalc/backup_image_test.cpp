#include "vcalc/backup_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcalc {
namespace {

Memory Sample() {
  Memory memory;
  memory.Store({"A", kTypeReal, std::vector<std::uint8_t>(10, 0x42)});
  memory.Store({"PROG1", kTypeProgram, {3, 0, 'a', 'b', 'c'}});
  memory.Store({"EMPTY", kTypeRealList, {}});
  memory.SetFreeBytes(70000);
  memory.screen()[5] = 0x81;
  return memory;
}

TEST(BackupImageTest, PartsHaveTheSizesMemoryCountsAndDecodeToTheSameMemory) {
  const Memory memory = Sample();
  const BackupParts parts = EncodeBackup(memory);
  EXPECT_EQ(parts[0].size(), kSystemDataBytes);
  EXPECT_EQ(parts[1].size(), 15u);
  EXPECT_TRUE(parts[2].empty());
  // What each variable costs beyond its data.
  EXPECT_EQ(parts[1].size() + parts[3].size(), memory.UsedBytes());
  EXPECT_EQ(BackupHeader(parts),
            (std::vector<std::uint8_t>{0x00, 0x10, 0x1D, 15, 0, 0, 0,
                                       static_cast<std::uint8_t>(parts[3].size()), 0}));

  Memory decoded;
  ASSERT_TRUE(DecodeBackup(parts, &decoded));
  EXPECT_TRUE(decoded.SameVariables(memory));
  EXPECT_EQ(decoded.screen(), memory.screen());
  EXPECT_EQ(decoded.FreeBytes(), 70000u);
}

TEST(BackupImageTest, UserDataPast65535BytesGoIntoTheThirdPart) {
  Memory memory;
  memory.Store({"BIG1", kTypeProgram, std::vector<std::uint8_t>(40000, 1)});
  memory.Store({"BIG2", kTypeProgram, std::vector<std::uint8_t>(40000, 2)});
  const BackupParts parts = EncodeBackup(memory);
  EXPECT_EQ(parts[1].size(), kMaxBackupPart);
  EXPECT_EQ(parts[2].size(), 80000u - kMaxBackupPart);
  Memory decoded;
  ASSERT_TRUE(DecodeBackup(parts, &decoded));
  EXPECT_TRUE(decoded.SameVariables(memory));
}

TEST(BackupImageTest, PartsOfAnotherLayoutAreRefusedAndTheMemoryKept) {
  const BackupParts good = EncodeBackup(Sample());
  std::vector<BackupParts> bad(6, good);
  bad[0][0][0] = 'X';                                  // not this calculator's system data
  bad[1][0].pop_back();                                // system data of another size
  bad[2][3].pop_back();                                // a table entry cut short
  bad[3][3][1] = 200;                                  // an offset past the user data
  bad[4][0][12] = 9;                                   // a count the table does not hold
  bad[5][3].insert(bad[5][3].end(), {0, 0, 0, 0, 0});  // a name of length 0
  for (std::size_t i = 0; i < bad.size(); ++i) {
    Memory memory = Sample();
    memory.Remove("A");
    EXPECT_FALSE(DecodeBackup(bad[i], &memory)) << i;
    EXPECT_EQ(memory.variables().size(), 2u) << i;
  }
}

}  // namespace
}  // namespace vcalc
