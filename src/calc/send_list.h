// SendList: the saved-file entries chosen for the send of one file argument,
// in sending order. Filled by the dispatcher, read by the progress screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "calc/dir_entry.h"
#include "support/program_heap.h"

struct SendListBlock : HeapRecord {
  std::array<DirEntry, kMaxDirEntries> Entries{};
  std::int16_t SendCount = 0;
};

extern std::unique_ptr<SendListBlock> SendList;
