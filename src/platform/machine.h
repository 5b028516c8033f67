// The interface an emulated PC implements, and the one place where the running
// machine is installed. The platform operations dispatch to the installed
// machine; the program's logic never sees this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/vectors.h"

class Machine {
 public:
  virtual ~Machine() = default;

  // Port I/O and the interrupt flag.
  virtual std::uint8_t PortIn(std::uint16_t addr) = 0;
  virtual void PortOut(std::uint16_t addr, std::uint8_t value) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // BIOS data area.
  virtual std::uint16_t BiosLptBase(int n) = 0;
  virtual std::uint32_t BiosTickCount() = 0;

  // Vectors.
  virtual InterruptHandler GetInterruptVector(std::uint8_t number) = 0;
  virtual void SetInterruptVector(std::uint8_t number, InterruptHandler handler) = 0;

  // Time.
  virtual void PauseMs(std::uint32_t ms) = 0;
  virtual ClockTime GetClockTime() = 0;

  // Console.
  virtual void Window(int x1, int y1, int x2, int y2) = 0;
  virtual void GotoXY(int x, int y) = 0;
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  virtual std::uint8_t TextAttr() = 0;
  virtual void SetTextAttr(std::uint8_t attr) = 0;
  virtual void TextMode80() = 0;
  virtual void ClrScr() = 0;
  virtual void WriteText(std::string_view text) = 0;
  virtual void EndLine() = 0;
  // A machine without a standard error of its own shows the line on screen.
  virtual void ErrorLine(std::string_view text) {
    WriteText(text);
    EndLine();
  }
  virtual bool KeyPressed() = 0;
  virtual std::uint8_t ReadKey() = 0;
  // A person at a terminal, unless the machine says otherwise.
  virtual bool KeyboardInteractive() { return true; }
  virtual void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) = 0;
  // A machine without a user at a terminal says no.
  virtual bool ConsoleIsTerminal() { return false; }
  // The text page's size; a machine without a terminal keeps the DOS page.
  virtual int ScreenColumns() { return 80; }
  virtual int ScreenRows() { return 25; }
  virtual void FollowTerminalSize(bool /*follow*/) {}

  // DOS.
  virtual std::string ProgramName() = 0;
  virtual std::string CommandTail() = 0;
  virtual std::uint32_t MemAvail() = 0;
  virtual FileHandle FileOpen(std::string_view name, FileMode mode) = 0;
  virtual FileHandle FileStdOut() = 0;
  virtual bool FileRead(FileHandle file, void* buffer, std::uint32_t count,
                        std::uint32_t* done) = 0;
  virtual bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                         std::uint32_t* done) = 0;
  virtual bool FileSeek(FileHandle file, std::uint32_t position) = 0;
  virtual bool FilePosition(FileHandle file, std::uint32_t* position) = 0;
  virtual bool FileSize(FileHandle file, std::uint32_t* size) = 0;
  virtual bool FileClose(FileHandle file) = 0;
  virtual bool FileAbandon(FileHandle file) = 0;
  virtual FileKind FileKindOf(std::string_view name) = 0;
  virtual bool FileRename(std::string_view from, std::string_view to) = 0;
  virtual bool FileErase(std::string_view name) = 0;
  virtual std::vector<FoundFile> ListFiles() { return {}; }
  virtual TextHandle TextOpen(std::string_view name) = 0;
  virtual TextRead TextReadLine(TextHandle file, std::string* line) = 0;
  virtual void TextClose(TextHandle file) = 0;
  [[noreturn]] virtual void Terminate(std::uint8_t code) = 0;
};

// Installs the machine the platform operations dispatch to (nullptr removes it).
void InstallMachine(Machine* machine);
Machine& InstalledMachine();
