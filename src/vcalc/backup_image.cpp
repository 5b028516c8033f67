#include "vcalc/backup_image.h"

#include <algorithm>
#include <cstring>

namespace vcalc {
namespace {

constexpr char kMagic[8] = {'V', 'T', 'I', '8', '6', 'S', 'Y', 'S'};
constexpr std::size_t kCapacityAt = 8;
constexpr std::size_t kCountAt = 12;
constexpr std::size_t kScreenAt = 14;
constexpr std::size_t kTableFixed = 5;  // type, offset (3), name length

void PutWord(std::vector<std::uint8_t>* out, std::size_t value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

BackupParts EncodeBackup(const Memory& memory) {
  BackupParts parts;
  std::vector<std::uint8_t>& system = parts[0];
  system.assign(kSystemDataBytes, 0);
  std::memcpy(system.data(), kMagic, sizeof kMagic);
  for (int i = 0; i < 4; ++i) {
    system[kCapacityAt + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(memory.capacity_bytes() >> (8 * i));
  }
  const std::size_t count = memory.variables().size();
  system[kCountAt] = static_cast<std::uint8_t>(count & 0xFF);
  system[kCountAt + 1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
  std::copy(memory.screen().begin(), memory.screen().end(), system.begin() + kScreenAt);

  std::vector<std::uint8_t> user;
  std::vector<std::uint8_t>& table = parts[3];
  for (const Variable& variable : memory.variables()) {
    const std::size_t offset = user.size();
    table.push_back(variable.type);
    for (int i = 0; i < 3; ++i) table.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    table.push_back(static_cast<std::uint8_t>(variable.name.size()));
    table.insert(table.end(), variable.name.begin(), variable.name.end());
    user.insert(user.end(), variable.data.begin(), variable.data.end());
  }
  const std::size_t low = std::min(user.size(), kMaxBackupPart);
  parts[1].assign(user.begin(), user.begin() + static_cast<std::ptrdiff_t>(low));
  parts[2].assign(user.begin() + static_cast<std::ptrdiff_t>(low), user.end());
  return parts;
}

bool DecodeBackup(const BackupParts& parts, Memory* memory) {
  const std::vector<std::uint8_t>& system = parts[0];
  if (system.size() != kSystemDataBytes || std::memcmp(system.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  if (parts[1].size() > kMaxBackupPart || parts[2].size() > kMaxBackupPart ||
      (parts[1].size() < kMaxBackupPart && !parts[2].empty())) {
    return false;
  }
  std::vector<std::uint8_t> user = parts[1];
  user.insert(user.end(), parts[2].begin(), parts[2].end());

  struct Entry {
    std::uint8_t type;
    std::size_t offset;
    std::string name;
  };
  std::vector<Entry> entries;
  const std::vector<std::uint8_t>& table = parts[3];
  for (std::size_t at = 0; at < table.size();) {
    if (table.size() - at < kTableFixed) return false;
    Entry entry{table[at],
                table[at + 1] | std::size_t{table[at + 2]} << 8 | std::size_t{table[at + 3]} << 16,
                {}};
    const std::size_t length = table[at + 4];
    at += kTableFixed;
    if (length == 0 || length > kMaxNameLength || table.size() - at < length) return false;
    entry.name.assign(table.begin() + static_cast<std::ptrdiff_t>(at),
                      table.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    // Data lie in table order, each right after the one before.
    const std::size_t previous = entries.empty() ? 0 : entries.back().offset;
    if ((entries.empty() && entry.offset != 0) || entry.offset < previous ||
        entry.offset > user.size()) {
      return false;
    }
    entries.push_back(std::move(entry));
  }
  const std::size_t count = system[kCountAt] | std::size_t{system[kCountAt + 1]} << 8;
  if (count != entries.size() || (entries.empty() && !user.empty())) return false;

  Memory restored;
  std::uint32_t capacity = 0;
  for (int i = 0; i < 4; ++i) {
    capacity |= std::uint32_t{system[kCapacityAt + static_cast<std::size_t>(i)]} << (8 * i);
  }
  restored.set_capacity_bytes(capacity);
  std::copy_n(system.begin() + kScreenAt, kScreenBytes, restored.screen().begin());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t end = i + 1 < entries.size() ? entries[i + 1].offset : user.size();
    Variable variable{
        entries[i].name, entries[i].type,
        std::vector<std::uint8_t>(user.begin() + static_cast<std::ptrdiff_t>(entries[i].offset),
                                  user.begin() + static_cast<std::ptrdiff_t>(end))};
    if (restored.Find(variable.name) != nullptr || !restored.Store(std::move(variable))) {
      return false;
    }
  }
  *memory = std::move(restored);
  return true;
}

std::vector<std::uint8_t> BackupHeader(const BackupParts& parts) {
  std::vector<std::uint8_t> header;
  PutWord(&header, parts[0].size());
  header.push_back(kTypeBackup);
  PutWord(&header, parts[1].size());
  PutWord(&header, parts[2].size());
  PutWord(&header, parts[3].size());
  return header;
}

}  // namespace vcalc
