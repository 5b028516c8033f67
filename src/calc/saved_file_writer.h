// SavedFileWriter: a saved file written from entries of other saved files,
// each entry's name, type and data copied and its header written in the
// program's own form (h = n + 4), with the checksum summed on the way. The
// file takes its name only once it is complete.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "calc/file_error.h"
#include "platform/dos.h"

// Where an entry of an open saved file lies and what it holds, as the reader
// walks it.
struct EntrySpan {
  std::uint32_t length = 0;       // bytes of the whole entry in its file
  std::uint16_t data_size = 0;    // the second size word: the data bytes
  std::uint16_t listed_size = 0;  // the first size word
  std::uint8_t type = 0;
  std::uint8_t name_length = 0;
  std::array<char, 255> name{};
  // The bytes it takes once written in the program's own form.
  std::uint32_t WrittenLength() const;
};

// Reads the header of the entry at position; kFileOk, or kFileReadFailed /
// kFileSeekFailed.
std::uint8_t ReadEntrySpan(FileHandle source, std::uint32_t position, EntrySpan* span);

class SavedFileWriter {
 public:
  SavedFileWriter() = default;
  ~SavedFileWriter();  // abandons a file left unfinished
  SavedFileWriter(const SavedFileWriter&) = delete;
  SavedFileWriter& operator=(const SavedFileWriter&) = delete;

  // Starts the file: signature, comment, a zero length. replace false: the
  // name must be free (kFileExists otherwise); true: the file of that name is
  // kept until Finish. kFileOk, kFileExists, kFileCreateFailed or
  // kFileWriteFailed.
  std::uint8_t Create(std::string_view name, bool standard, std::string_view comment, bool replace);
  // Appends the entry at position of an open saved file. kFileOk,
  // kFileReadFailed or kFileSeekFailed (the source), kFileWriteFailed.
  std::uint8_t CopyEntry(FileHandle source, std::uint32_t position);
  // Appends a variable made in memory, with the header the program writes
  // (h = n + 4). kFileOk or kFileWriteFailed.
  std::uint8_t AddEntry(std::uint8_t type, std::string_view name,
                        std::span<const std::uint8_t> data);
  // Writes the length and the checksum, closes, and puts the file in place.
  // On any failure the file is abandoned.
  std::uint8_t Finish();
  // Drops what was written; an earlier file stays as it was.
  void Abandon();

 private:
  // Appends bytes to the data area, summed into the checksum.
  bool Write(const void* bytes, std::uint32_t count);
  // An entry's header in the program's own form, up to its second size word.
  bool WriteEntryHead(std::uint8_t type, std::string_view name, std::uint16_t listed_size,
                      std::uint16_t data_size);

  FileHandle file_ = kNoFile;
  bool standard_ = true;
  std::uint16_t checksum_ = 0;
  std::uint32_t area_ = 0;  // bytes of the data area so far
};
