// A machine that hands every operation to another one, so that a machine for
// one kind of fault overrides only the operations it breaks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace testing_support {

class ForwardingMachine : public Machine {
 public:
  explicit ForwardingMachine(Machine& inner) : inner_(inner) {}

  std::uint8_t PortIn(std::uint16_t addr) override { return inner_.PortIn(addr); }
  void PortOut(std::uint16_t addr, std::uint8_t value) override { inner_.PortOut(addr, value); }
  void DisableInterrupts() override { inner_.DisableInterrupts(); }
  void EnableInterrupts() override { inner_.EnableInterrupts(); }
  std::uint16_t BiosLptBase(int n) override { return inner_.BiosLptBase(n); }
  std::uint32_t BiosTickCount() override { return inner_.BiosTickCount(); }
  InterruptHandler GetInterruptVector(std::uint8_t number) override {
    return inner_.GetInterruptVector(number);
  }
  void SetInterruptVector(std::uint8_t number, InterruptHandler handler) override {
    inner_.SetInterruptVector(number, handler);
  }
  void PauseMs(std::uint32_t ms) override { inner_.PauseMs(ms); }
  ClockTime GetClockTime() override { return inner_.GetClockTime(); }
  void Window(int x1, int y1, int x2, int y2) override { inner_.Window(x1, y1, x2, y2); }
  void GotoXY(int x, int y) override { inner_.GotoXY(x, y); }
  int WhereX() override { return inner_.WhereX(); }
  int WhereY() override { return inner_.WhereY(); }
  std::uint8_t TextAttr() override { return inner_.TextAttr(); }
  void SetTextAttr(std::uint8_t attr) override { inner_.SetTextAttr(attr); }
  void TextMode80() override { inner_.TextMode80(); }
  void ClrScr() override { inner_.ClrScr(); }
  void WriteText(std::string_view text) override { inner_.WriteText(text); }
  void EndLine() override { inner_.EndLine(); }
  bool KeyPressed() override { return inner_.KeyPressed(); }
  std::uint8_t ReadKey() override { return inner_.ReadKey(); }
  bool KeyboardInteractive() override { return inner_.KeyboardInteractive(); }
  void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) override {
    inner_.PutScreenCell(x, y, character, attr);
  }
  bool ConsoleIsTerminal() override { return inner_.ConsoleIsTerminal(); }
  std::string ProgramName() override { return inner_.ProgramName(); }
  std::string CommandTail() override { return inner_.CommandTail(); }
  std::uint32_t MemAvail() override { return inner_.MemAvail(); }
  FileHandle FileOpen(std::string_view name, FileMode mode) override {
    return inner_.FileOpen(name, mode);
  }
  FileHandle FileStdOut() override { return inner_.FileStdOut(); }
  bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return inner_.FileRead(file, buffer, count, done);
  }
  bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* done) override {
    return inner_.FileWrite(file, buffer, count, done);
  }
  bool FileSeek(FileHandle file, std::uint32_t position) override {
    return inner_.FileSeek(file, position);
  }
  bool FilePosition(FileHandle file, std::uint32_t* position) override {
    return inner_.FilePosition(file, position);
  }
  bool FileSize(FileHandle file, std::uint32_t* size) override {
    return inner_.FileSize(file, size);
  }
  bool FileClose(FileHandle file) override { return inner_.FileClose(file); }
  bool FileAbandon(FileHandle file) override { return inner_.FileAbandon(file); }
  FileKind FileKindOf(std::string_view name) override { return inner_.FileKindOf(name); }
  bool FileRename(std::string_view from, std::string_view to) override {
    return inner_.FileRename(from, to);
  }
  bool FileErase(std::string_view name) override { return inner_.FileErase(name); }
  std::vector<FoundFile> ListFiles() override { return inner_.ListFiles(); }
  TextHandle TextOpen(std::string_view name) override { return inner_.TextOpen(name); }
  TextRead TextReadLine(TextHandle file, std::string* line) override {
    return inner_.TextReadLine(file, line);
  }
  void TextClose(TextHandle file) override { inner_.TextClose(file); }
  [[noreturn]] void Terminate(std::uint8_t code) override {
    inner_.Terminate(code);
    std::abort();  // the call through the base is not known not to return
  }

 protected:
  Machine& inner() { return inner_; }

 private:
  Machine& inner_;
};

}  // namespace testing_support
