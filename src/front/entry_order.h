// The sort switches: variables ordered by name, ascending (-s) or descending
// (-sd), ignoring the case of a to z unless -c is given.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "calc/dir_entry.h"
#include "front/run_options.h"

// True when name a comes before name b in the order asked for; false for
// names that sort alike, so a stable sort keeps their order.
bool SortsBefore(std::string_view a, std::string_view b, SortOrder order, bool case_sensitive);

// Sorts indices into dir by the entries' names; unchanged without a sort.
void SortByName(std::span<const DirEntry> dir, SortOrder order, bool case_sensitive,
                std::vector<int>* indices);

// The rows of a directory listing: entry numbers 0..last in the order the
// run's sort switches ask for.
std::vector<int> ListingOrder(const std::array<DirEntry, kMaxDirEntries>& table, std::int16_t last);
