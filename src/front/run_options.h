// RunOptions and FileArg: the parsed command line the rest of the front end
// works from: the command, the switches, and the file arguments with the
// variables selected for each.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "support/heap_table.h"
#include "support/program_heap.h"
#include "support/short_string.h"

inline constexpr int kMaxNamesPerFile = 1023;

struct FileArg : HeapRecord {
  ShortString<80> FileName;
  ShortString<255> TypeGroups;  // empty, "ALL", or group codes such as ",P,S"
  // 1..NameCount in use; takes room only for the names given, so that the
  // 32-bit build's fixed heap holds all of its file arguments.
  HeapTable<ShortString<8>, kMaxNamesPerFile + 1> Names;
  std::int16_t NameCount = 0;
};

// What m does with its files; the last manage switch given is the one heeded.
enum class ManageMode : char {
  kNone = 0,
  kGroup = 'G',    // -g
  kUngroup = 'U',  // -u
  kUpdate = 'P',   // -gu
  kDelete = 'D',   // -d
  kExport = 'E',   // -e
  kImport = 'I',   // -i
};

// Order of listings and of the variables written or received in a whole.
enum class SortOrder : char {
  kNone = 0,
  kAscending = 'A',   // -s
  kDescending = 'D',  // -sd
};

// The most file arguments any build stores (the 16-bit build's 512).
inline constexpr int kFileArgSlots = 512;

struct RunOptionsBlock : HeapRecord {
  std::array<std::unique_ptr<FileArg>, kFileArgSlots + 1> FileArgs{};  // 1..FileCount
  std::int16_t FileCount = 0;
  // File arguments too long to store, each reported while parsing.
  std::int16_t SkippedArguments = 0;
  bool AutoDetect = false;
  char Command = 0;  // 'D', 'R', 'X', 'S', 'B', 'M' or 'V'
  bool Compatible = false;
  bool HasCommand = false;
  ManageMode Manage = ManageMode::kNone;
  SortOrder Sort = SortOrder::kNone;
  bool SortCaseSensitive = false;  // -c
};

extern std::unique_ptr<RunOptionsBlock> RunOptions;
