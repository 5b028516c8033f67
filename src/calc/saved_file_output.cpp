/*
 * Writes the two ends of a saved file around a data area that the caller fills. StartFile opens
 * the file and leaves it positioned after a zero length; the caller appends entries through that
 * handle, then passes their byte count and sum to EndFile. A failed write makes either one abandon
 * the file.
 */
#include "calc/saved_file_output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "calc/saved_file_format.h"

namespace saved_file {
namespace {

bool WriteAll(FileHandle file, const void* bytes, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileWrite(file, bytes, count, &done) && done == count;
}

}  // namespace

std::uint32_t LengthWidth(bool standard) {
  return standard ? kStandardLengthWidth : kExtendedLengthWidth;
}

std::uint8_t StartFile(std::string_view name, bool only_new, bool standard,
                       std::string_view comment, FileHandle* file) {
  *file = FileOpen(name, only_new ? FileMode::kCreateNew : FileMode::kCreate);
  if (*file == kNoFile) {
    // A failed open does not tell a taken name from other causes, so the name is looked up
    // afterwards.
    return only_new && FileKindOf(name) != FileKind::kNone ? std::uint8_t{kFileExists}
                                                           : std::uint8_t{kFileCreateFailed};
  }
  // Bytes not filled stay zero: the padding of a short comment, and the length. The standard form
  // writes 55 of these, the extended 57.
  std::array<std::uint8_t, kLengthFieldPos + kExtendedLengthWidth> head{};
  std::memcpy(head.data(), standard ? kStandardSignature : kExtendedSignature, kSignatureLength);
  std::copy_n(comment.data(), std::min(comment.size(), kCommentLength),
              head.data() + kSignatureLength);
  if (!WriteAll(*file, head.data(), kLengthFieldPos + LengthWidth(standard))) {
    FileAbandon(*file);
    *file = kNoFile;
    return kFileWriteFailed;
  }
  return kFileOk;
}

std::uint8_t EndFile(FileHandle file, bool standard, std::uint32_t area, std::uint16_t checksum) {
  const std::uint32_t width = LengthWidth(standard);
  std::uint8_t field[4];
  // Low byte first: in the standard form area 300 goes out as 2C 01 at offset 53, and the sum
  // lands at 355.
  for (std::uint32_t i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(area >> (8 * i));
  const std::uint8_t sum[kChecksumWidth] = {static_cast<std::uint8_t>(checksum & 0xFF),
                                            static_cast<std::uint8_t>(checksum >> 8)};
  if (!FileSeek(file, kLengthFieldPos)) {
    FileAbandon(file);
    return kFileSeekFailed;
  }
  if (!WriteAll(file, field, width) || !FileSeek(file, kLengthFieldPos + width + area) ||
      !WriteAll(file, sum, kChecksumWidth)) {
    FileAbandon(file);
    return kFileWriteFailed;
  }
  return FileClose(file) ? std::uint8_t{kFileOk} : std::uint8_t{kFileCloseFailed};
}

}  // namespace saved_file
