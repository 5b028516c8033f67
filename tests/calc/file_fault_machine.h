// A machine that forwards every operation to an emulated PC and can make its
// file services fail on demand, so that each file error of the calculator
// object can be provoked without touching the real code.
#pragma once

#include <cstdint>
#include <limits>
#include <set>

#include "machine/emulated_pc.h"
#include "platform/machine.h"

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

class FileFaultMachine final : public Machine {
 public:
  explicit FileFaultMachine(machine::EmulatedPc& pc) : pc_(pc) {}
  FileFaults& faults() { return faults_; }

  std::uint8_t PortIn(std::uint16_t addr) override { return pc_.PortIn(addr); }
  void PortOut(std::uint16_t addr, std::uint8_t value) override { pc_.PortOut(addr, value); }
  void DisableInterrupts() override { pc_.DisableInterrupts(); }
  void EnableInterrupts() override { pc_.EnableInterrupts(); }
  std::uint16_t BiosLptBase(int n) override { return pc_.BiosLptBase(n); }
  std::uint32_t BiosTickCount() override { return pc_.BiosTickCount(); }
  InterruptHandler GetInterruptVector(std::uint8_t number) override {
    return pc_.GetInterruptVector(number);
  }
  void SetInterruptVector(std::uint8_t number, InterruptHandler handler) override {
    pc_.SetInterruptVector(number, handler);
  }
  void PauseMs(std::uint32_t ms) override { pc_.PauseMs(ms); }
  ClockTime GetClockTime() override { return pc_.GetClockTime(); }
  void Window(int x1, int y1, int x2, int y2) override { pc_.Window(x1, y1, x2, y2); }
  void GotoXY(int x, int y) override { pc_.GotoXY(x, y); }
  int WhereX() override { return pc_.WhereX(); }
  int WhereY() override { return pc_.WhereY(); }
  std::uint8_t TextAttr() override { return pc_.TextAttr(); }
  void SetTextAttr(std::uint8_t attr) override { pc_.SetTextAttr(attr); }
  void TextMode80() override { pc_.TextMode80(); }
  void ClrScr() override { pc_.ClrScr(); }
  void WriteText(std::string_view text) override { pc_.WriteText(text); }
  void EndLine() override { pc_.EndLine(); }
  bool KeyPressed() override { return pc_.KeyPressed(); }
  std::uint8_t ReadKey() override { return pc_.ReadKey(); }
  void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) override {
    pc_.PutScreenCell(x, y, character, attr);
  }
  std::string ProgramName() override { return pc_.ProgramName(); }
  std::string CommandTail() override { return pc_.CommandTail(); }
  std::uint32_t MemAvail() override { return pc_.MemAvail(); }

  FileHandle FileOpen(std::string_view name, FileMode mode) override {
    if (mode != FileMode::kRead && faults_.fail_create) return kNoFile;
    const FileHandle file = pc_.FileOpen(name, mode);
    if (mode != FileMode::kRead && file != kNoFile) written_.insert(file);
    return file;
  }
  FileHandle FileStdOut() override { return pc_.FileStdOut(); }
  bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return Limited(&faults_.read_budget, count, done, [&](std::uint32_t n, std::uint32_t* got) {
      return pc_.FileRead(file, buffer, n, got);
    });
  }
  bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* done) override {
    std::uint32_t at = 0;
    if (count > 0 && faults_.size_limit != kNoLimit && pc_.FilePosition(file, &at) &&
        at + std::uint64_t{count} > faults_.size_limit) {
      // A file size limit: what fits is written, then the write fails.
      *done = 0;
      if (at < faults_.size_limit) {
        pc_.FileWrite(file, buffer, static_cast<std::uint32_t>(faults_.size_limit - at), done);
      }
      return false;
    }
    return Limited(&faults_.write_budget, count, done, [&](std::uint32_t n, std::uint32_t* put) {
      return pc_.FileWrite(file, buffer, n, put);
    });
  }
  bool FileSeek(FileHandle file, std::uint32_t position) override {
    if (faults_.seeks_before_failure <= 0) return false;
    --faults_.seeks_before_failure;
    return pc_.FileSeek(file, position);
  }
  bool FilePosition(FileHandle file, std::uint32_t* position) override {
    return !faults_.fail_position && pc_.FilePosition(file, position);
  }
  bool FileSize(FileHandle file, std::uint32_t* size) override {
    return !faults_.fail_size && pc_.FileSize(file, size);
  }
  bool FileClose(FileHandle file) override {
    const bool written = written_.erase(file) > 0;
    // A close that fails puts nothing in place; the handle goes either way.
    if (faults_.fail_close || (written && faults_.fail_close_of_written)) {
      pc_.FileAbandon(file);
      return false;
    }
    return pc_.FileClose(file);
  }
  bool FileAbandon(FileHandle file) override {
    written_.erase(file);
    return pc_.FileAbandon(file);
  }
  FileKind FileKindOf(std::string_view name) override { return pc_.FileKindOf(name); }
  bool FileRename(std::string_view from, std::string_view to) override {
    return pc_.FileRename(from, to);
  }
  bool FileErase(std::string_view name) override { return pc_.FileErase(name); }
  TextHandle TextOpen(std::string_view name) override { return pc_.TextOpen(name); }
  TextRead TextReadLine(TextHandle file, std::string* line) override {
    return pc_.TextReadLine(file, line);
  }
  void TextClose(TextHandle file) override { pc_.TextClose(file); }
  [[noreturn]] void Terminate(std::uint8_t code) override { pc_.Terminate(code); }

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

  machine::EmulatedPc& pc_;
  FileFaults faults_;
  std::set<FileHandle> written_;
};

}  // namespace calc_test
