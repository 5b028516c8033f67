// Rewriting saved files from the full-screen mode: a file made of entries
// taken from saved files, and a file with some of its entries removed. Both
// write a temporary file and rename it over the target only once it is
// complete, so a failure leaves the earlier file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of a saved file: the file and the entry's offset in it.
struct EntrySource {
  std::string File;
  std::int32_t Position = 0;
};

// Writes target anew with the entries in their order, in the standard form
// when its 16-bit data length holds them, else the extended one. False when
// anything failed.
bool WriteSavedEntries(std::string_view target, const std::vector<EntrySource>& entries,
                       std::string_view comment);

// Removes the entries at the given offsets from the saved file; the other
// entries and the comment stay. False when anything failed.
bool RemoveSavedEntries(std::string_view file, const std::vector<std::int32_t>& positions);
