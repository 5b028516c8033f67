// Resolving the selectors of a file argument against a directory (the
// calculator's for a receive, a saved file's for a send): names, entry
// numbers, everything, or the variables of given type groups.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "calc/dir_entry.h"
#include "front/run_options.h"

// Marks a name or number that selects nothing.
inline constexpr int kNothingSelected = -1;

// The selection in order: one item per selected entry index. With names, one
// item per name, kNothingSelected where a name selects nothing, so a receive
// can report it in its place. dir holds entries 0..L.
std::vector<int> ResolveSelection(const FileArg& arg, std::span<const DirEntry> dir);

// ResolveSelection, and when the file argument takes the whole directory or
// type groups, ordered by the run's sort switches; names and numbers keep the
// order they were given in.
std::vector<int> ResolveOrderedSelection(const FileArg& arg, std::span<const DirEntry> dir);

// Entries 0..last of a directory table, with last clamped to the table.
std::span<const DirEntry> DirectoryUpTo(const std::array<DirEntry, kMaxDirEntries>& table,
                                        std::int16_t last);

// True when the whole text is an entry number: an optional sign, then decimal
// digits or "$" and hex digits. *value saturates far beyond any index.
bool ParseEntryNumber(std::string_view text, std::int32_t* value);
