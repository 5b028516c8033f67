// SavedFileWriter: a saved file written from entries of other saved files,
// each copied byte for byte, with the checksum summed on the way. A new file
// takes only a name no file has; a file that is replaced is written under a
// temporary name and renamed over the old one only once it is complete.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos.h"
#include "support/short_string.h"

// The result of Create when a new file's name is taken (the other results
// are the FileError codes of ti86_link.h).
inline constexpr std::uint8_t kFileExists = 40;

// Where an entry of an open saved file lies: its bytes from the header-length
// word to the end of its data, as the reader walks them.
struct EntrySpan {
  std::uint32_t length = 0;     // bytes of the whole entry
  std::uint16_t data_size = 0;  // the second size word: the data bytes
};

// Reads the header of the entry at position; kFileOk, or kFileReadFailed /
// kFileSeekFailed.
std::uint8_t ReadEntrySpan(FileHandle source, std::uint32_t position, EntrySpan* span);

// Creates a file beside name to be renamed over it once complete: the first
// of name.tmp, name.tmp1 ... name.tmp9 that no file has, so that no file of
// the user's is ever written over. kNoFile when none could be made.
FileHandle CreateTemporaryFile(std::string_view name, String255* temporary);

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
  // Closes and erases what was written; an earlier file stays as it was.
  void Abandon();

 private:
  bool Write(const void* bytes, std::uint32_t count);
  // Write, with the bytes added to the checksum.
  bool WriteSummed(const std::uint8_t* bytes, std::uint32_t count);

  FileHandle file_ = kNoFile;
  String255 target_;
  String255 writing_;
  bool standard_ = true;
  std::uint16_t checksum_ = 0;
  std::uint32_t area_ = 0;  // bytes of the data area so far
};
