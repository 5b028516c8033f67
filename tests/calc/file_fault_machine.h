// A machine in front of an emulated PC that can make its file services fail
// on demand, so that each file error of the calculator object can be
// provoked without touching the real code.
#pragma once

#include <cstdint>
#include <limits>
#include <set>

#include "platform/machine.h"
#include "support/forwarding_machine.h"

namespace calc_test {

struct FileFaults {
  // Bytes that reads and writes may still move before they fail (a call that
  // would pass the budget moves what is left and reports failure).
  std::uint64_t read_budget = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t write_budget = std::numeric_limits<std::uint64_t>::max();
  int seeks_before_failure = std::numeric_limits<int>::max();
  bool fail_position = false;
  bool fail_size = false;
  bool fail_close = false;
  bool fail_close_of_written = false;  // only of files opened to write
  bool fail_create = false;
  // No file grows past this many bytes; a file cut shorter has room again,
  // as under a file size limit.
  std::uint64_t size_limit = std::numeric_limits<std::uint64_t>::max();
};

inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Only the file services differ from the machine it stands in front of.
class FileFaultMachine final : public testing_support::ForwardingMachine {
 public:
  explicit FileFaultMachine(Machine& inner) : ForwardingMachine(inner) {}
  FileFaults& faults() { return faults_; }

  FileHandle FileOpen(std::string_view name, FileMode mode) override {
    if (mode != FileMode::kRead && faults_.fail_create) return kNoFile;
    const FileHandle file = inner().FileOpen(name, mode);
    if (mode != FileMode::kRead && file != kNoFile) written_.insert(file);
    return file;
  }
  bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return Limited(&faults_.read_budget, count, done, [&](std::uint32_t n, std::uint32_t* got) {
      return inner().FileRead(file, buffer, n, got);
    });
  }
  bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* done) override {
    std::uint32_t at = 0;
    if (count > 0 && faults_.size_limit != kNoLimit && inner().FilePosition(file, &at) &&
        at + std::uint64_t{count} > faults_.size_limit) {
      // A file size limit: what fits is written, then the write fails.
      *done = 0;
      if (at < faults_.size_limit) {
        inner().FileWrite(file, buffer, static_cast<std::uint32_t>(faults_.size_limit - at), done);
      }
      return false;
    }
    return Limited(&faults_.write_budget, count, done, [&](std::uint32_t n, std::uint32_t* put) {
      return inner().FileWrite(file, buffer, n, put);
    });
  }
  bool FileSeek(FileHandle file, std::uint32_t position) override {
    if (faults_.seeks_before_failure <= 0) return false;
    --faults_.seeks_before_failure;
    return inner().FileSeek(file, position);
  }
  bool FilePosition(FileHandle file, std::uint32_t* position) override {
    return !faults_.fail_position && inner().FilePosition(file, position);
  }
  bool FileSize(FileHandle file, std::uint32_t* size) override {
    return !faults_.fail_size && inner().FileSize(file, size);
  }
  bool FileClose(FileHandle file) override {
    const bool written = written_.erase(file) > 0;
    // A close that fails puts nothing in place; the handle goes either way.
    if (faults_.fail_close || (written && faults_.fail_close_of_written)) {
      inner().FileAbandon(file);
      return false;
    }
    return inner().FileClose(file);
  }
  bool FileAbandon(FileHandle file) override {
    written_.erase(file);
    return inner().FileAbandon(file);
  }

 private:
  template <typename Move>
  static bool Limited(std::uint64_t* budget, std::uint32_t count, std::uint32_t* done, Move move) {
    if (count <= *budget) {
      const bool ok = move(count, done);
      *budget -= *done;
      return ok;
    }
    const auto allowed = static_cast<std::uint32_t>(*budget);
    *done = 0;
    // A write of nothing would end the file where it stands.
    if (allowed > 0) move(allowed, done);
    *budget -= *done;
    return false;
  }

  FileFaults faults_;
  std::set<FileHandle> written_;
};

}  // namespace calc_test
