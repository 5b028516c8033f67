#include "front/selection.h"

#include <string_view>

#include "front/entry_order.h"

namespace {

constexpr std::int32_t kSaturated = 1'000'000;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct TypeGroup {
  std::string_view code;
  std::uint8_t type_id;
};

// The group codes the selector parse writes into TypeGroups.
constexpr TypeGroup kTypeGroups[] = {
    {"P", 0x12}, {"S", 0x0C}, {"R", 0x00}, {"C", 0x01}, {"V", 0x02}, {"VC", 0x03},
};

// The types a group text such as ",P,S" names; false when it names none, in
// which case the file argument selects everything.
bool GroupTypes(std::string_view groups, std::array<bool, 256>* types) {
  bool any = false;
  while (!groups.empty()) {
    const std::size_t comma = groups.find(',');
    const std::string_view code = groups.substr(0, comma);
    groups = comma == std::string_view::npos ? std::string_view() : groups.substr(comma + 1);
    for (const TypeGroup& group : kTypeGroups) {
      if (code == group.code) {
        (*types)[group.type_id] = true;
        any = true;
      }
    }
  }
  return any;
}

}  // namespace

bool ParseEntryNumber(std::string_view text, std::int32_t* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return false;
  std::int32_t result = 0;
  for (char c : text) {
    const int digit = DigitValue(c, hex);
    if (digit < 0) return false;
    result = result * (hex ? 16 : 10) + digit;
    if (result > kSaturated) result = kSaturated;
  }
  *value = negative ? -result : result;
  return true;
}

std::span<const DirEntry> DirectoryUpTo(const std::array<DirEntry, kMaxDirEntries>& table,
                                        std::int16_t last) {
  if (last < 0) return {};
  const std::size_t count = last >= kMaxDirEntries ? kMaxDirEntries : std::size_t(last) + 1;
  return std::span<const DirEntry>(table.data(), count);
}

std::vector<int> ResolveSelection(const FileArg& arg, std::span<const DirEntry> dir) {
  std::vector<int> selected;
  const int count = static_cast<int>(dir.size());

  if (!arg.TypeGroups.empty() || arg.NameCount <= 0) {
    std::array<bool, 256> types{};
    const bool by_type = arg.TypeGroups != "ALL" && GroupTypes(arg.TypeGroups.view(), &types);
    for (int i = 0; i < count; ++i) {
      if (!by_type || types[dir[static_cast<std::size_t>(i)].TypeId]) selected.push_back(i);
    }
    return selected;
  }

  const int names = arg.NameCount > kMaxNamesPerFile ? kMaxNamesPerFile : arg.NameCount;
  for (int k = 1; k <= names; ++k) {
    const std::string_view name = arg.Names[static_cast<std::size_t>(k)].view();
    int index = kNothingSelected;
    std::int32_t number = 0;
    if (ParseEntryNumber(name, &number)) {
      // Numbers outside the table select nothing, -1 among them.
      if (number >= 0 && number < count) index = number;
    } else {
      for (int i = 0; i < count; ++i) {
        if (dir[static_cast<std::size_t>(i)].Name == name) index = i;
      }
    }
    selected.push_back(index);
  }
  return selected;
}

std::vector<int> ResolveOrderedSelection(const FileArg& arg, std::span<const DirEntry> dir) {
  std::vector<int> selected = ResolveSelection(arg, dir);
  if (!arg.TypeGroups.empty() || arg.NameCount <= 0) {
    SortByName(dir, RunOptions->Sort, RunOptions->SortCaseSensitive, &selected);
  }
  return selected;
}
