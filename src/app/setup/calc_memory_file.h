// The virtual TI-86's memory file as both programs keep it: held by one
// process at a time (an advisory lock, which moves with each save to the new
// file), read only when it is a regular file of a size a memory can have,
// made from the demo memory when missing, written whole on every save.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcalc/memory.h"

namespace app {

// A memory image never comes near this; a file larger is not one.
inline constexpr std::int64_t kMaxMemoryFileBytes = 1 << 20;
// How long a run waits for another run to let go of the file.
inline constexpr int kMemoryLockWaitMs = 1000;

class CalcMemoryFile {
 public:
  // Holds the file at path and puts its variables into *memory (the demo
  // memory, also written to the file, when it is missing or empty). nullptr,
  // with one line saying why, when another process holds it, it is no
  // regular file, too large, not a group file, or cannot be written.
  static std::unique_ptr<CalcMemoryFile> Take(const std::string& path, vcalc::Memory* memory,
                                              std::string* error);

  // Writes the variables over the file; the hold passes to the new file.
  bool Save(const vcalc::Memory& memory, std::string* error);
  const std::string& path() const { return path_; }

  // Holds the lock that lock_fd has on path (Take makes both).
  CalcMemoryFile(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}
  ~CalcMemoryFile();
  CalcMemoryFile(const CalcMemoryFile&) = delete;
  CalcMemoryFile& operator=(const CalcMemoryFile&) = delete;

 private:
  std::string path_;
  int lock_fd_;
};

}  // namespace app
