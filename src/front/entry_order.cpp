#include "front/entry_order.h"

#include <algorithm>

#include "front/selection.h"

namespace {

unsigned char SortKey(char c, bool case_sensitive) {
  const auto u = static_cast<unsigned char>(c);
  if (!case_sensitive && u >= 'a' && u <= 'z') return static_cast<unsigned char>(u - 'a' + 'A');
  return u;
}

// Negative, zero or positive as a sorts before, alike or after b.
int CompareNames(std::string_view a, std::string_view b, bool case_sensitive) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int d = SortKey(a[i], case_sensitive) - SortKey(b[i], case_sensitive);
    if (d != 0) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool SortsBefore(std::string_view a, std::string_view b, SortOrder order, bool case_sensitive) {
  const int d = CompareNames(a, b, case_sensitive);
  switch (order) {
    case SortOrder::kAscending:
      return d < 0;
    case SortOrder::kDescending:
      return d > 0;
    default:
      return false;
  }
}

void SortByName(std::span<const DirEntry> dir, SortOrder order, bool case_sensitive,
                std::vector<int>* indices) {
  if (order == SortOrder::kNone) return;
  std::stable_sort(indices->begin(), indices->end(), [&](int a, int b) {
    return SortsBefore(dir[static_cast<std::size_t>(a)].Name, dir[static_cast<std::size_t>(b)].Name,
                       order, case_sensitive);
  });
}

std::vector<int> ListingOrder(const std::array<DirEntry, kMaxDirEntries>& table,
                              std::int16_t last) {
  const std::span<const DirEntry> dir = DirectoryUpTo(table, last);
  std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(dir.size()); ++i) rows.push_back(i);
  SortByName(dir, RunOptions->Sort, RunOptions->SortCaseSensitive, &rows);
  return rows;
}
