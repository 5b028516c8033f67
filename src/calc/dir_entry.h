// DirEntry: one variable of a directory or a saved file. VarHeader is the same
// record used for the variable in hand.
#pragma once

#include <cstdint>

#include "support/short_string.h"

struct DirEntry {
  std::int32_t Position = 0;       // offset of the entry in a saved file (FileDir only)
  std::uint16_t HeaderLength = 0;  // the entry's header-length word (Header only)
  std::uint16_t Size = 0;
  std::uint8_t TypeId = 0;
  std::uint8_t NameLength = 0;
  ShortString<8> Name;
};

using VarHeader = DirEntry;

inline constexpr int kMaxDirEntries = 1024;
