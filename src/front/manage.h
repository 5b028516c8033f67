// Saved files changed as a whole: a group written from entries of saved
// files, and entries removed from a saved file. Entries are copied byte for
// byte; a file that is changed is written under a temporary name and renamed
// over the old one only once complete, so a failure leaves it as it was.
// Nothing is printed. Files are read through TheCalculator (created when
// there is none), whose FileDir and Comment are left as the last file read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/dir_entry.h"
#include "calc/saved_file_writer.h"
#include "support/short_string.h"

// One entry of a saved file: the file, and the entry's number in it as d
// lists it (from 0).
struct SavedEntryRef {
  std::string FileName;  // whole, at any length the host allows
  std::int16_t Index = 0;
};

inline constexpr std::uint8_t kFileIsBackup = 41;

struct ManageResult {
  // kFileOk, a FileError code (ti86_link.h), kFileExists, kFileIsBackup, or
  // kFileTooManyEntries when the result would hold more than 1024 entries.
  std::uint8_t Error = 0;
  std::string FailedFile;  // the file the error is about, its name whole
  bool Standard = false;   // the form written
};

// A new saved file holding the entries in the order given: the standard form
// when they fit it, the extended form otherwise. A file of that name is never
// overwritten (kFileExists); on failure nothing is left under the name. An
// entry number its file does not have fails with kFileReadFailed.
ManageResult WriteGroup(std::string_view name, std::span<const SavedEntryRef> entries);

// The saved file without the entries of the given numbers (numbers out of
// range are ignored); its form and comment stay.
ManageResult RemoveEntries(std::string_view name, std::span<const int> indices);

// The pieces the m command builds its files from.

// An entry as it will be copied: its file, where it lies, what it is.
struct PlannedEntry {
  std::int16_t Source = 0;  // index into EntryPlan::Sources
  std::uint32_t Position = 0;
  DirEntry Entry;  // name, type and size as listed
  EntrySpan Span;
  // A variable made from PC files or values: written from Data, no Source.
  bool Made = false;
  std::vector<std::uint8_t> Data;
};

// A planned entry for a variable made in memory.
PlannedEntry MadeEntry(std::string_view name, std::uint8_t type, std::vector<std::uint8_t> data);

// The data bytes of a listed entry of the open saved file.
bool ReadEntryData(FileHandle file, const PlannedEntry& entry, std::vector<std::uint8_t>* data);

struct EntryPlan {
  std::vector<std::string> Sources;   // names whole, at any length
  std::vector<PlannedEntry> Entries;  // in the order they are written
};

// The saved file with entry index under a new name, in its place; form and
// comment stay.
ManageResult RenameEntry(std::string_view name, int index, std::string_view new_name);

// Reads the saved file's listing (signature and checksum tested) and adds the
// file to plan's sources; *listed receives every entry of the file in order.
// TheCalculator's FormatFlag and Comment are then the file's. kFileOk, the
// FileError code, or kFileIsBackup: a backup's one entry is the calculator's
// whole memory, no variable to copy or remove.
std::uint8_t ReadSource(std::string_view name, EntryPlan* plan, std::vector<PlannedEntry>* listed);

// True when the entries fit the standard form's limits.
bool FitsStandardForm(std::span<const PlannedEntry> entries);

// Writes plan's entries as the file name: a new file (replace false: never
// over an existing one) or one replacing the file of that name.
ManageResult WritePlan(std::string_view name, bool replace, bool standard, std::string_view comment,
                       const EntryPlan& plan);
