// The virtual TI-86's backup: its whole memory as the four parts a real
// calculator's backup has, in a layout of the simulation's own:
//  - system data, a fixed 4096 bytes: "VTI86SYS", the capacity (4 bytes),
//    the number of variables (2), the 1024-byte screen, zeros;
//  - user data: every variable's data, one after the other in memory order,
//    the first 65535 bytes in the second part and the rest in the third;
//  - the variable table: per variable its type, the offset of its data in the
//    user data (3 bytes), its name length and name (what Memory counts as a
//    variable's overhead beyond its data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vcalc/memory.h"

namespace vcalc {

inline constexpr std::uint8_t kTypeBackup = 0x1D;
inline constexpr std::size_t kSystemDataBytes = 4096;
// The most one part can hold: its length is a 16-bit field.
inline constexpr std::size_t kMaxBackupPart = 65535;

// system data, user data, user data beyond 64 KB (may be empty), variable table
using BackupParts = std::array<std::vector<std::uint8_t>, 4>;

BackupParts EncodeBackup(const Memory& memory);
// The memory a backup of this layout holds; false (and *memory untouched)
// for parts of any other layout, such as a real calculator's.
bool DecodeBackup(const BackupParts& parts, Memory* memory);

// The 9 bytes of a backup's variable header: len1, 0x1D, len2, len3, len4.
std::vector<std::uint8_t> BackupHeader(const BackupParts& parts);

}  // namespace vcalc
