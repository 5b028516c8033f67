// The DOS file services of the emulated PC on real files: byte files, text
// files read a line at a time, and standard output (captured in tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace machine {

class DosFiles {
 public:
  // Relative names resolve against base_dir (empty: the process's directory).
  explicit DosFiles(std::string base_dir = {});
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Standard output goes to this descriptor, or is captured when it is -1.
  void set_stdout_fd(int fd) { stdout_fd_ = fd; }
  const std::string& captured_stdout() const { return captured_stdout_; }
  int open_count() const;

  FileHandle Open(std::string_view name, FileMode mode);
  FileHandle StdOut();
  bool Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);
  bool Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);
  bool Seek(FileHandle file, std::uint32_t position);
  bool Position(FileHandle file, std::uint32_t* position);
  bool Size(FileHandle file, std::uint32_t* size);
  // A file opened to write takes its name when it is closed after writes
  // that all succeeded; Abandon drops it, and what had the name stays.
  bool Close(FileHandle file);
  bool Abandon(FileHandle file);
  FileKind KindOf(std::string_view name) const;
  bool Rename(std::string_view from, std::string_view to);
  bool Erase(std::string_view name);
  // The plain files of base_dir.
  std::vector<FoundFile> List() const;

  TextHandle TextOpen(std::string_view name);
  TextRead TextReadLine(TextHandle file, std::string* line);
  void TextClose(TextHandle file);

  std::string Resolve(std::string_view name) const;

  // Small reads are served from bytes read ahead until the next write, the
  // next truncating open, or this call: the machine makes it before anything
  // else may run (its events), so a file changed meanwhile is read afresh.
  void DropReadCaches() { ++epoch_; }

 private:
  struct ByteFile;
  struct TextFile;
  ByteFile* Find(FileHandle file);

  std::string base_dir_;
  int stdout_fd_ = -1;
  std::string captured_stdout_;
  std::vector<std::unique_ptr<ByteFile>> files_;
  std::vector<std::unique_ptr<TextFile>> texts_;
  std::uint64_t epoch_ = 0;
};

}  // namespace machine
