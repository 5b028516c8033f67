// SavedFile: the saved-file half of the calculator object. Reading a file's
// entries (OpenFile, which fills the index FileDir, and the header reads),
// and writing a new file around entries (CreateFile ... FinishFile) or a
// backup. Ti86Link holds one and forwards to it under the design's names;
// the link side appends received entries and reads entries to send through
// the DataFile steps here. Results are in FileError; a failure closes
// DataFile.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "calc/dir_entry.h"
#include "calc/file_error.h"
#include "platform/dos.h"
#include "support/short_string.h"

class SavedFile {
 public:
  // format_flag is the link's FormatFlag: the form a new file gets, and the
  // form of the file read last.
  explicit SavedFile(std::uint8_t& format_flag) : FormatFlag(format_flag) {}
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  void OpenFile(std::string_view file_name);
  void ReadEntryHeader(DirEntry* entry);
  void ReadEntryHeaderByIndex(std::uint16_t index, DirEntry* entry);
  void ReadEntryHeaderAt(std::int32_t offset, DirEntry* entry);
  void SkipEntryData();
  bool AtEndOfEntries();
  void CloseFile();

  void CreateFile(std::string_view file_name);
  void FinishFile();
  void AbandonFile();
  void DiscardFile();
  void CreateBackupFile(std::string_view file_name);
  void AbandonBackupFile();

  bool BackupPartPresent(int part) const;
  std::int32_t BackupBytes() const;

  // DataFile steps; true when the whole count moved.
  bool ReadDataFile(void* buffer, std::uint32_t count);
  bool WriteDataFile(const void* buffer, std::uint32_t count);
  // True when nothing was open or it closed; a file being written that is
  // closed before FinishFile is dropped, never put in place unfinished.
  bool CloseDataFile();
  void FailFile(std::uint8_t code);  // sets FileError, closes DataFile
  // Sets FileError and drops the file being written: a file that could not
  // be finished is no saved file.
  void DropUnfinishedFile(std::uint8_t code);
  // Ends DataFile at position; false when that failed.
  bool CutDataFile(std::uint32_t position);
  // Sums count bytes from the current position into FileChecksum.
  bool SumDataFile(std::uint32_t count);

  std::array<DirEntry, kMaxDirEntries> FileDir{};
  std::int16_t FileDirLast = 0;
  ShortString<42> Comment;
  std::uint16_t FileChecksum = 0;
  // The entry in hand: read from a file, or (by the link) from the calculator.
  VarHeader Header;
  FileHandle DataFile = kNoFile;
  std::int32_t LengthFieldPos = 0;
  std::uint8_t FileError = 0;
  std::int32_t FirstEntryPos = 0;
  // Whether the file being written replaces one with content: given up, it
  // leaves that file as it was; otherwise it stands without entries.
  bool ReplacesFile = false;
  // System data, user data, user data beyond 64 KB, variable table.
  std::array<std::uint16_t, 4> BackupParts{};
  bool FileIsBackup = false;
  std::array<std::int32_t, 4> BackupPartPos{};  // where each part's data lie
  std::uint8_t& FormatFlag;

 private:
  bool writing_ = false;  // DataFile is a file being written
  // OpenFile's reading of a backup at the data area's start; false (and the
  // file where it was) when the area holds variables.
  bool ReadBackupLayout(std::uint32_t start, std::uint32_t size);
};
