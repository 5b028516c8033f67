// IniFile: a sectioned text file of "key=value" lines kept in memory line by
// line, comments and blank lines included, so that a rewrite changes only the
// lines that were changed or added. Reads and writes through the platform's
// file operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/collection.h"
#include "support/program_heap.h"
#include "support/root_object.h"
#include "support/short_string.h"
#include "support/string_helpers.h"

// One stored line: a heap copy of its trimmed text, which look-ups use, and
// the line as the file holds it (any length, its end included), which a
// rewrite puts back byte for byte until the line is changed.
class IniLine : public RootObject {
 public:
  explicit IniLine(std::string_view text) : Text(NewString(text)), Bytes(NewBytes(text)) {}
  IniLine(std::string_view text, std::string bytes)
      : Text(NewString(text)), Bytes(std::move(bytes)) {}

  // Replaces the text (at most 255 characters are kept); the line is then
  // written as that text with CR LF.
  void SetText(std::string_view text) {
    Text = NewString(text);
    Bytes = NewBytes(View());
  }
  std::string_view View() const { return HeapStringText(Text.get()); }

  HeapString Text;
  std::string Bytes;

 private:
  static std::string NewBytes(std::string_view text) { return std::string(text) + "\r\n"; }
};

class IniFile : public Collection<IniLine> {
 public:
  static constexpr std::uint32_t kIoBufferSize = 4096;

  // The reader of file_name, or nullptr when loading fails: a file that cannot
  // be opened when missing files are not allowed, or one that cannot be read to
  // its end.
  static std::unique_ptr<IniFile> Load(std::uint16_t capacity, std::uint16_t step,
                                       std::string_view file_name, bool read_only,
                                       bool allow_missing);
  // An empty reader standing in for a file that exists but could not be read.
  // Changes stay in memory; it never saves, since that would destroy settings
  // nobody could read.
  static std::unique_ptr<IniFile> Unreadable(std::uint16_t capacity, std::uint16_t step,
                                             std::string_view file_name);

  ~IniFile() override;

  // The value, or default_value when it is empty or missing.
  String255 ReadString(std::string_view key, std::string_view section,
                       std::string_view default_value);
  // True when the line was changed or added.
  bool WriteString(std::string_view key, std::string_view section, std::string_view value);
  // Writes every line as it was read, a changed or added one with CR LF; a
  // failure leaves Dirty set and the file as it was.
  void Save();

  // The key's line in the first occurrence of the section, or nullptr.
  IniLine* FindKey(std::string_view key, std::string_view section);
  // The line after which a new key of the section goes, or nullptr.
  IniLine* FindSectionEnd(std::string_view section);
  // The value without quotes around it and without a comment; empty when the
  // key is missing.
  String255 ReadValue(std::string_view key, std::string_view section);
  // True when added.
  bool AddKey(std::string_view key, std::string_view section, std::string_view value);

  String255 FileName;
  std::unique_ptr<char[], HeapDeleter> IoBuffer;
  bool Dirty = false;
  bool AutoSave = false;
  bool ReadOnly = false;
  bool Loaded = false;
  // The file exists but could not be read: Save leaves it alone.
  bool SaveRefused = false;
  // What followed a Ctrl-Z, kept for the rewrite.
  std::string Trailer;

 private:
  IniFile(std::uint16_t capacity, std::uint16_t step, std::string_view file_name, bool read_only);
  // Dirty set, then the file written when AutoSave is on.
  void Changed();
};
