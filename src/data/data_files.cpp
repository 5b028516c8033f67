/*
 * Moves a PC file to or from memory in one go, and reports the outcome of the file operations as a
 * code.
 */
#include "data/data_files.h"

#include "calc/saved_file_output.h"
#include "calc/saved_file_writer.h"
#include "calc/ti86_link.h"
#include "platform/dos.h"

WholeRead ReadWholeFile(std::string_view name, std::uint32_t most,
                        std::vector<std::uint8_t>* bytes) {
  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return WholeRead::kMissing;
  std::uint32_t size = 0;
  WholeRead result = WholeRead::kOk;
  if (!FileSize(file, &size)) {
    result = WholeRead::kFailed;
  } else if (size > most) {
    result = WholeRead::kTooLarge;
  } else {
    // The limit was checked first, so a file past it does not size this buffer. A failed read
    // leaves the vector resized, so callers use it only on kOk.
    bytes->resize(size);
    std::uint32_t done = 0;
    if (size > 0 && (!FileRead(file, bytes->data(), size, &done) || done != size)) {
      result = WholeRead::kFailed;
    }
  }
  FileClose(file);
  return result;
}

std::uint8_t WriteNewFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::uint8_t result = WriteWholeFile(
      name,
      [bytes](FileHandle file) {
        std::uint32_t done = 0;
        return bytes.empty() ||
               (FileWrite(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
                done == bytes.size());
      },
      true);
  // The header promises four codes, so a failed close is reported as a failed write.
  return result == kFileCloseFailed ? std::uint8_t{kFileWriteFailed} : result;
}
