// HeapTable: indexed like a fixed array, holding only the room its written
// entries need.
#include "support/heap_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/program_heap.h"
#include "support/short_string.h"

namespace {

using Names = HeapTable<ShortString<8>, 1024>;

TEST(HeapTableTest, WritingPastTheHeldEntriesMakesRoomAndUnwrittenOnesReadEmpty) {
  Names names;
  EXPECT_EQ(names.held(), 0u);
  EXPECT_TRUE(std::as_const(names)[5].empty());
  EXPECT_EQ(names.held(), 0u) << "reading takes no room";

  names[1] = "PROG1";
  names[3] = "B";
  EXPECT_EQ(names.held(), 4u);
  const Names& view = names;
  EXPECT_EQ(view[1], "PROG1");
  EXPECT_TRUE(view[2].empty());
  EXPECT_EQ(view[3], "B");
  EXPECT_TRUE(view[1023].empty());
}

TEST(HeapTableTest, RoomGrowsWithTheEntriesWrittenUpToTheTablesSize) {
  const std::size_t before = HeapBytesInUse();
  {
    Names names;
    static const struct {
      std::size_t write;
      std::size_t capacity;
    } kCases[] = {
        // Written one after another, the room doubles; a jump takes just
        // what it needs; never more than the table's size.
        {0, 8}, {7, 8}, {8, 16}, {16, 32}, {100, 101}, {101, 202}, {600, 601}, {1023, 1024},
    };
    for (const auto& c : kCases) {
      names[c.write] = "N";
      EXPECT_EQ(names.capacity(), c.capacity) << "after writing entry " << c.write;
      EXPECT_EQ(HeapBytesInUse() - before, c.capacity * sizeof(ShortString<8>)) << c.write;
      EXPECT_EQ(std::as_const(names)[c.write], "N") << c.write;
    }
  }
  EXPECT_EQ(HeapBytesInUse(), before) << "the room is given back";
}

TEST(HeapTableTest, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  Names names;
  for (std::size_t i = 1; i <= 20; ++i) names[i] = "N" + std::to_string(i);

  Names copy = names;
  copy[1] = "CHANGED";
  EXPECT_EQ(std::as_const(names)[1], "N1");
  EXPECT_EQ(std::as_const(copy)[20], "N20");

  Names moved = std::move(names);
  EXPECT_EQ(std::as_const(moved)[20], "N20");
  EXPECT_EQ(names.held(), 0u);  // NOLINT: the moved-from state is specified
  copy = moved;
  EXPECT_EQ(std::as_const(copy)[1], "N1");
  moved = Names();
  EXPECT_EQ(moved.held(), 0u);
}

}  // namespace
