#include "calc/saved_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "calc/saved_file_format.h"
#include "calc/saved_file_output.h"
#include "port/link_port.h"

namespace {

using saved_file::kChecksumBlock;
using saved_file::kChecksumWidth;
using saved_file::kCommentLength;
using saved_file::kEntryFixedHeader;
using saved_file::kExtendedSignature;
using saved_file::kLengthFieldPos;
using saved_file::kSignatureLength;
using saved_file::kStandardSignature;
using saved_file::kStandardSignatureAlt;

std::uint32_t LengthWidth(std::uint8_t format_flag) {
  return saved_file::LengthWidth(format_flag != 0);
}

}  // namespace

bool SavedFile::ReadDataFile(void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileRead(DataFile, buffer, count, &done) && done == count;
}

bool SavedFile::WriteDataFile(const void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileWrite(DataFile, buffer, count, &done) && done == count;
}

bool SavedFile::CloseDataFile() {
  if (DataFile == kNoFile) return true;
  const bool closed = writing_ ? FileAbandon(DataFile) : FileClose(DataFile);
  DataFile = kNoFile;
  writing_ = false;
  return closed;
}

void SavedFile::FailFile(std::uint8_t code) {
  FileError = code;
  CloseDataFile();
}

bool SavedFile::SumDataFile(std::uint32_t count) {
  FileChecksum = 0;
  while (count > 0) {
    const std::uint32_t block = std::min(count, kChecksumBlock);
    if (!ReadDataFile(TransferBuffer, block)) return false;
    // Summed in a local: a store to the member inside the loop may alias the
    // buffer's bytes, which keeps the compiler from vectorising the sum.
    std::uint16_t sum = FileChecksum;
    const std::uint8_t* bytes = TransferBuffer;
    for (std::uint32_t i = 0; i < block; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
    FileChecksum = sum;
    count -= block;
  }
  return true;
}

namespace {

// True when a file of the name holds bytes that a new file would lose.
bool HasContent(std::string_view file_name) {
  const FileHandle file = FileOpen(file_name, FileMode::kRead);
  if (file == kNoFile) return false;
  std::uint32_t size = 0;
  const bool sized = FileSize(file, &size);
  FileClose(file);
  return sized && size > 0;
}

}  // namespace

void SavedFile::DropUnfinishedFile(std::uint8_t code) {
  FileError = code;
  // Never put in place: an earlier file of the name stays as it was.
  if (DataFile != kNoFile) FileAbandon(DataFile);
  DataFile = kNoFile;
  writing_ = false;
}

bool SavedFile::CutDataFile(std::uint32_t position) {
  std::uint32_t done = 0;
  // Writing nothing at a position ends the file there.
  return FileSeek(DataFile, position) && FileWrite(DataFile, TransferBuffer, 0, &done);
}

void SavedFile::AbandonFile() {
  // Nothing was there to keep: the file stands, without entries.
  if (!ReplacesFile) {
    FinishFile();
    return;
  }
  DropUnfinishedFile(FileError);
}

void SavedFile::DiscardFile() { DropUnfinishedFile(FileError); }

void SavedFile::CreateFile(std::string_view file_name) {
  FileError = 0;
  CloseDataFile();
  ReplacesFile = HasContent(file_name);
  LengthFieldPos = static_cast<std::int32_t>(kLengthFieldPos);
  FileError = saved_file::StartFile(file_name, false, FormatFlag != 0, Comment.view(), &DataFile);
  writing_ = FileError == 0;
}

void SavedFile::FinishFile() {
  FileError = 0;
  if (DataFile == kNoFile) {
    FileError = kFileSeekFailed;
    return;
  }
  const bool standard = FormatFlag != 0;
  const std::uint32_t area_start =
      static_cast<std::uint32_t>(LengthFieldPos) + LengthWidth(FormatFlag);
  std::uint32_t size = 0;
  if (!FileSeek(DataFile, area_start) || !FileSize(DataFile, &size) || size < area_start) {
    DropUnfinishedFile(kFileSeekFailed);
    return;
  }
  const std::uint32_t length = size - area_start;
  if (!SumDataFile(length)) {
    DropUnfinishedFile(kFileReadFailed);
    return;
  }
  const FileHandle file = DataFile;
  DataFile = kNoFile;
  writing_ = false;
  FileError = saved_file::EndFile(file, standard, length, FileChecksum);
}

void SavedFile::OpenFile(std::string_view file_name) {
  FileError = 0;
  FileIsBackup = false;
  CloseDataFile();
  DataFile = FileOpen(file_name, FileMode::kRead);
  std::uint8_t signature[kSignatureLength];
  if (DataFile == kNoFile || !ReadDataFile(signature, kSignatureLength)) {
    FailFile(kFileReadFailed);
    return;
  }
  if (std::memcmp(signature, kStandardSignature, kSignatureLength) == 0 ||
      std::memcmp(signature, kStandardSignatureAlt, kSignatureLength) == 0) {
    FormatFlag = 1;
  } else if (std::memcmp(signature, kExtendedSignature, kSignatureLength) == 0) {
    FormatFlag = 0;
  } else {
    FailFile(kFileBadSignature);
    return;
  }
  char comment[kCommentLength];
  if (!ReadDataFile(comment, kCommentLength)) {
    FailFile(kFileReadFailed);
    return;
  }
  Comment.Assign(std::string_view(comment, kCommentLength));
  const void* end = std::memchr(comment, 0, kCommentLength);
  if (end != nullptr)
    Comment.SetLength(static_cast<std::size_t>(static_cast<const char*>(end) - comment));
  std::uint8_t length_field[4];
  if (!ReadDataFile(length_field, LengthWidth(FormatFlag))) {
    FailFile(kFileReadFailed);
    return;
  }

  std::uint32_t start = 0;
  std::uint32_t size = 0;
  if (!FilePosition(DataFile, &start) || !FileSize(DataFile, &size)) {
    FailFile(kFileSeekFailed);
    return;
  }
  // Too short to hold even the checksum.
  if (size < start + kChecksumWidth) {
    FailFile(kFileReadFailed);
    return;
  }
  if (!SumDataFile(size - kChecksumWidth - start)) {
    FailFile(kFileReadFailed);
    return;
  }
  if (!FileSeek(DataFile, size - kChecksumWidth)) {
    FailFile(kFileSeekFailed);
    return;
  }
  std::uint8_t stored[2];
  if (!ReadDataFile(stored, 2)) {
    FailFile(kFileReadFailed);
    return;
  }
  if (static_cast<std::uint16_t>(stored[0] | (stored[1] << 8)) != FileChecksum) {
    FailFile(kFileBadChecksum);
    return;
  }

  if (!FileSeek(DataFile, start)) {
    FailFile(kFileSeekFailed);
    return;
  }
  if (ReadBackupLayout(start, size)) return;
  std::int32_t count = 0;
  for (;;) {
    if (AtEndOfEntries()) {
      if (FileError != 0) return;
      break;
    }
    // Cutting the list silently would send or list only part of the file.
    if (count == kMaxDirEntries) {
      FailFile(kFileTooManyEntries);
      return;
    }
    FileDirLast = static_cast<std::int16_t>(count);  // the running index
    DirEntry& entry = FileDir[static_cast<std::size_t>(count)];
    entry = DirEntry{};
    std::uint32_t position = 0;
    if (!FilePosition(DataFile, &position)) {
      FailFile(kFileSeekFailed);
      return;
    }
    entry.Position = static_cast<std::int32_t>(position);
    ReadEntryHeader(&entry);
    if (FileError != 0) return;
    SkipEntryData();
    if (FileError != 0) return;
    ++count;
  }
  // An empty file is marked like an empty calculator.
  FileDirLast = static_cast<std::int16_t>(count - 1);
  if (!FileSeek(DataFile, start)) {
    FailFile(kFileSeekFailed);
    return;
  }
  FirstEntryPos = static_cast<std::int32_t>(start);
}

void SavedFile::ReadEntryHeader(DirEntry* entry) {
  FileError = 0;
  std::uint8_t fixed[kEntryFixedHeader];
  if (!ReadDataFile(fixed, kEntryFixedHeader)) {
    FailFile(kFileReadFailed);
    return;
  }
  Header.HeaderLength = static_cast<std::uint16_t>(fixed[0] | (fixed[1] << 8));
  Header.Size = static_cast<std::uint16_t>(fixed[2] | (fixed[3] << 8));
  Header.TypeId = fixed[4];
  const std::uint8_t name_length = fixed[5];
  // Every name byte is read; the name keeps its first 8.
  char name[255];
  if (!ReadDataFile(name, name_length)) {
    FailFile(kFileReadFailed);
    return;
  }
  Header.Name.Assign(std::string_view(name, name_length));
  Header.NameLength = static_cast<std::uint8_t>(Header.Name.size());
  const std::uint32_t used = 4u + name_length;
  if (Header.HeaderLength > used) {
    std::uint32_t filler = Header.HeaderLength - used;
    std::uint8_t discard[64];
    while (filler > 0) {
      const std::uint32_t take = std::min<std::uint32_t>(filler, sizeof discard);
      if (!ReadDataFile(discard, take)) {
        FailFile(kFileReadFailed);
        return;
      }
      filler -= take;
    }
  }
  entry->Size = Header.Size;
  entry->TypeId = Header.TypeId;
  entry->NameLength = Header.NameLength;
  entry->Name = Header.Name;
}

void SavedFile::ReadEntryHeaderByIndex(std::uint16_t index, DirEntry* entry) {
  FileError = 0;
  if (index >= kMaxDirEntries ||
      !FileSeek(DataFile, static_cast<std::uint32_t>(FileDir[index].Position))) {
    FailFile(kFileSeekFailed);
    return;
  }
  ReadEntryHeader(entry);
}

void SavedFile::ReadEntryHeaderAt(std::int32_t offset, DirEntry* entry) {
  FileError = 0;
  if (offset < 0 || !FileSeek(DataFile, static_cast<std::uint32_t>(offset))) {
    FailFile(kFileSeekFailed);
    return;
  }
  ReadEntryHeader(entry);
}

void SavedFile::SkipEntryData() {
  FileError = 0;
  std::uint8_t size[2];
  if (!ReadDataFile(size, 2)) {
    FailFile(kFileReadFailed);
    return;
  }
  Header.Size = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
  std::uint32_t position = 0;
  if (!FilePosition(DataFile, &position) || !FileSeek(DataFile, position + Header.Size)) {
    FailFile(kFileSeekFailed);
  }
}

bool SavedFile::AtEndOfEntries() {
  FileError = 0;
  std::uint32_t position = 0;
  std::uint32_t size = 0;
  if (!FilePosition(DataFile, &position) || !FileSize(DataFile, &size)) {
    FailFile(kFileSeekFailed);
    return true;  // so that a loop over the entries ends
  }
  return position + kChecksumWidth == size;
}

void SavedFile::CloseFile() {
  FileError = 0;
  // Nothing open (a failure closed it already) is not an error.
  if (!CloseDataFile()) FileError = kFileCloseFailed;
}
