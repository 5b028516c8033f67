// How the program puts a file it writes in place. The platform writes new
// content for a name under a temporary name beside it and renames it over
// the name only when it is closed whole; here are the two ends every writer
// of a saved file shares (its start, and its length and checksum put in at
// the end), and a whole file written at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "calc/file_error.h"
#include "platform/dos.h"

namespace saved_file {

// Width of the data-length field of each form.
std::uint32_t LengthWidth(bool standard);

// Opens name as new content (only_new: the name must be free) and writes
// the signature of the form, the comment and a zero data length. kFileOk
// with *file open after them; kFileExists, kFileCreateFailed or
// kFileWriteFailed with nothing left behind.
std::uint8_t StartFile(std::string_view name, bool only_new, bool standard,
                       std::string_view comment, FileHandle* file);

// Writes the data length (area bytes) and the checksum after the area, then
// closes the file into place. On failure the file is dropped and an earlier
// one of the name stays. kFileOk, kFileSeekFailed, kFileWriteFailed or
// kFileCloseFailed.
std::uint8_t EndFile(FileHandle file, bool standard, std::uint32_t area, std::uint16_t checksum);

}  // namespace saved_file

// Writes a whole file at once: write(file) returns whether every byte went.
// An empty name is standard output; only_new: the name must be free.
// kFileOk, kFileExists, kFileCreateFailed, kFileWriteFailed (an earlier file
// of the name kept) or kFileCloseFailed.
template <typename Write>
std::uint8_t WriteWholeFile(std::string_view name, Write write, bool only_new = false) {
  const FileHandle file =
      name.empty() ? FileStdOut()
                   : FileOpen(name, only_new ? FileMode::kCreateNew : FileMode::kCreate);
  if (file == kNoFile) {
    return only_new && FileKindOf(name) != FileKind::kNone ? std::uint8_t{kFileExists}
                                                           : std::uint8_t{kFileCreateFailed};
  }
  if (!write(file)) {
    FileAbandon(file);
    return kFileWriteFailed;
  }
  return FileClose(file) ? std::uint8_t{kFileOk} : std::uint8_t{kFileCloseFailed};
}
