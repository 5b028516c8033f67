// The backup file, in the form peer link software reads: the standard
// signature and comment, the data length, the backup's header and its parts
// each after its length, and the checksum of the data area.
#include <algorithm>
#include <array>
#include <cstring>

#include "calc/saved_file.h"
#include "calc/saved_file_format.h"
#include "calc/saved_file_output.h"

using saved_file::kBackupHeaderSize;
using saved_file::kBackupHeaderSizeMax;
using saved_file::kBackupPartCount;
using saved_file::kBackupType;
using saved_file::kChecksumWidth;
using saved_file::kLengthFieldPos;

void SavedFile::CreateBackupFile(std::string_view file_name) {
  FileError = 0;
  CloseDataFile();
  // A backup cut short never takes the place of a file, nor leaves one.
  ReplacesFile = true;
  FormatFlag = 1;
  LengthFieldPos = static_cast<std::int32_t>(kLengthFieldPos);
  FileError = saved_file::StartFile(file_name, false, true, Comment.view(), &DataFile);
  if (FileError != 0) return;
  writing_ = true;
  std::array<std::uint8_t, 2 + kBackupHeaderSize> head{};
  std::uint8_t* at = head.data();
  *at++ = kBackupHeaderSize;
  *at++ = 0;
  for (int i = 0; i < kBackupPartCount; ++i) {
    const std::uint16_t length = BackupParts[static_cast<std::size_t>(i)];
    *at++ = static_cast<std::uint8_t>(length & 0xFF);
    *at++ = static_cast<std::uint8_t>(length >> 8);
    if (i == 0) *at++ = kBackupType;
  }
  if (!WriteDataFile(head.data(), static_cast<std::uint32_t>(head.size()))) {
    DropUnfinishedFile(kFileWriteFailed);
  }
}

void SavedFile::AbandonBackupFile() { DropUnfinishedFile(FileError); }

bool SavedFile::BackupPartPresent(int part) const {
  return part != saved_file::kBackupHighPart || BackupParts[saved_file::kBackupHighPart] != 0;
}

std::int32_t SavedFile::BackupBytes() const {
  std::int32_t total = 0;
  for (std::uint16_t length : BackupParts) total += length;
  return total;
}

bool SavedFile::ReadBackupLayout(std::uint32_t start, std::uint32_t size) {
  const std::uint32_t end = size - kChecksumWidth;
  std::uint8_t head[2 + kBackupHeaderSizeMax];
  // Header size, len1 and the type tell a backup from the entries of variables.
  if (end - start < 5 || !ReadDataFile(head, 5)) {
    FileSeek(DataFile, start);
    return false;
  }
  const std::uint16_t header_size = static_cast<std::uint16_t>(head[0] | (head[1] << 8));
  if (header_size < kBackupHeaderSize || header_size > kBackupHeaderSizeMax ||
      head[4] != kBackupType) {
    if (!FileSeek(DataFile, start)) FailFile(kFileSeekFailed);
    return FileError != 0;
  }
  FileIsBackup = true;
  if (!ReadDataFile(head + 5, header_size - 3u)) {
    FailFile(kFileReadFailed);
    return true;
  }
  const auto word = [&head](int at) {
    return static_cast<std::uint16_t>(head[at] | (head[at + 1] << 8));
  };
  BackupParts = {word(2), word(5), word(7), word(9)};
  for (int part = 0; part < kBackupPartCount; ++part) {
    if (!BackupPartPresent(part)) continue;
    const std::size_t index = static_cast<std::size_t>(part);
    std::uint8_t field[2];
    std::uint32_t position = 0;
    // Each part's own length must agree with the header's.
    if (!ReadDataFile(field, 2) ||
        static_cast<std::uint16_t>(field[0] | (field[1] << 8)) != BackupParts[index] ||
        !FilePosition(DataFile, &position) || position + BackupParts[index] > end) {
      FailFile(kFileReadFailed);
      return true;
    }
    BackupPartPos[index] = static_cast<std::int32_t>(position);
    if (!FileSeek(DataFile, position + BackupParts[index])) {
      FailFile(kFileSeekFailed);
      return true;
    }
  }
  std::uint32_t position = 0;
  if (!FilePosition(DataFile, &position) || position != end) {
    FailFile(kFileReadFailed);
    return true;
  }
  DirEntry& entry = FileDir[0];
  entry = DirEntry{};
  entry.Position = static_cast<std::int32_t>(start);
  entry.HeaderLength = header_size;
  entry.TypeId = kBackupType;
  entry.Size = static_cast<std::uint16_t>(std::min<std::int32_t>(BackupBytes(), 0xFFFF));
  FileDirLast = 0;
  FirstEntryPos = static_cast<std::int32_t>(start);
  if (!FileSeek(DataFile, start)) FailFile(kFileSeekFailed);
  return true;
}
