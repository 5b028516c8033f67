// The virtual TI-86's memory on disk: its variables as a saved group file in
// the standard form ("**TI86**"), so the program itself can list the file and
// the demo calculator keeps what was sent to it from one run to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcalc/memory.h"

namespace vcalc {

// Replaces the variables of *memory with those of the file (screen and
// capacity stay). Accepts the standard form (both signatures) and the
// extended "Kavik-86" form. False, with *memory untouched, when the file
// cannot be read or is not a valid group file (signature, lengths, checksum).
bool LoadMemory(std::string_view path, Memory* memory);
// Writes the variables in the standard form, entries with a 12-byte header
// and the name padded with blanks; more than 65535 bytes of entries do not
// fit its 16-bit length field, so such a memory is written in the extended
// form. Replaced whole or not at all (a link is followed to its file; a
// device, FIFO or directory is refused); on failure errno says why.
// before_rename gets the new file's descriptor while it is still under its
// temporary name (a lock taken on it then holds on the file from its first
// moment under the memory file's name); false from it stops the save.
bool SaveMemory(std::string_view path, const Memory& memory,
                const std::function<bool(int fd)>& before_rename = nullptr);

// The same in memory, for tests and for the two functions above.
std::vector<std::uint8_t> EncodeGroupFile(const Memory& memory);
bool DecodeGroupFile(const std::vector<std::uint8_t>& bytes, Memory* memory);

}  // namespace vcalc
