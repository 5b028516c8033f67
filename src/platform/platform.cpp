// Every platform operation forwards to the installed machine.
#include <cassert>
#include <cstdlib>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/command_tail.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/portio.h"
#include "platform/vectors.h"

namespace {
Machine* installed = nullptr;
}  // namespace

void InstallMachine(Machine* machine) { installed = machine; }

Machine& InstalledMachine() {
  assert(installed != nullptr && "no machine installed");
  return *installed;
}

std::uint8_t PortIn(std::uint16_t addr) { return InstalledMachine().PortIn(addr); }
void PortOut(std::uint16_t addr, std::uint8_t value) { InstalledMachine().PortOut(addr, value); }
void DisableInterrupts() { InstalledMachine().DisableInterrupts(); }
void EnableInterrupts() { InstalledMachine().EnableInterrupts(); }

std::uint16_t BiosLptBase(int n) { return InstalledMachine().BiosLptBase(n); }
std::uint32_t BiosTickCount() { return InstalledMachine().BiosTickCount(); }

InterruptHandler GetInterruptVector(std::uint8_t number) {
  return InstalledMachine().GetInterruptVector(number);
}
void SetInterruptVector(std::uint8_t number, InterruptHandler handler) {
  InstalledMachine().SetInterruptVector(number, handler);
}

void PauseMs(std::uint32_t ms) { InstalledMachine().PauseMs(ms); }
ClockTime GetClockTime() { return InstalledMachine().GetClockTime(); }

void Window(int x1, int y1, int x2, int y2) { InstalledMachine().Window(x1, y1, x2, y2); }
void GotoXY(int x, int y) { InstalledMachine().GotoXY(x, y); }
int WhereX() { return InstalledMachine().WhereX(); }
int WhereY() { return InstalledMachine().WhereY(); }
void TextColor(std::uint8_t color) {
  Machine& m = InstalledMachine();
  // Bit 7 (blink) stays as it was, as the console library keeps it.
  m.SetTextAttr(static_cast<std::uint8_t>((m.TextAttr() & 0x70) | (color & 0x8F)));
}
void TextBackground(std::uint8_t color) {
  Machine& m = InstalledMachine();
  m.SetTextAttr(static_cast<std::uint8_t>((m.TextAttr() & 0x8F) | ((color & 0x07) << 4)));
}
std::uint8_t TextAttr() { return InstalledMachine().TextAttr(); }
void SetTextAttr(std::uint8_t attr) { InstalledMachine().SetTextAttr(attr); }
void TextMode80() { InstalledMachine().TextMode80(); }
void ClrScr() { InstalledMachine().ClrScr(); }
void WriteText(std::string_view text) { InstalledMachine().WriteText(text); }
void EndLine() { InstalledMachine().EndLine(); }
void WriteLine(std::string_view text) {
  Machine& m = InstalledMachine();
  m.WriteText(text);
  m.EndLine();
}
void ErrorLine(std::string_view text) { InstalledMachine().ErrorLine(text); }
bool KeyPressed() { return InstalledMachine().KeyPressed(); }
std::uint8_t ReadKey() { return InstalledMachine().ReadKey(); }
bool KeyboardInteractive() { return InstalledMachine().KeyboardInteractive(); }
void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) {
  InstalledMachine().PutScreenCell(x, y, character, attr);
}
bool ConsoleIsTerminal() { return InstalledMachine().ConsoleIsTerminal(); }
int ScreenColumns() { return InstalledMachine().ScreenColumns(); }
int ScreenRows() { return InstalledMachine().ScreenRows(); }
void FollowTerminalSize(bool follow) { InstalledMachine().FollowTerminalSize(follow); }

int ParamCount() {
  return static_cast<int>(SplitCommandTail(InstalledMachine().CommandTail()).size());
}
std::string ParamStr(int index) {
  if (index == 0) return InstalledMachine().ProgramName();
  std::vector<std::string> words = SplitCommandTail(InstalledMachine().CommandTail());
  if (index < 1 || index > static_cast<int>(words.size())) return {};
  return words[static_cast<std::size_t>(index - 1)];
}
std::uint32_t MemAvail() { return InstalledMachine().MemAvail(); }

FileHandle FileOpen(std::string_view name, FileMode mode) {
  return InstalledMachine().FileOpen(name, mode);
}
FileHandle FileStdOut() { return InstalledMachine().FileStdOut(); }
bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  return InstalledMachine().FileRead(file, buffer, count, done);
}
bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  return InstalledMachine().FileWrite(file, buffer, count, done);
}
bool FileSeek(FileHandle file, std::uint32_t position) {
  return InstalledMachine().FileSeek(file, position);
}
bool FilePosition(FileHandle file, std::uint32_t* position) {
  return InstalledMachine().FilePosition(file, position);
}
bool FileSize(FileHandle file, std::uint32_t* size) {
  return InstalledMachine().FileSize(file, size);
}
bool FileClose(FileHandle file) { return InstalledMachine().FileClose(file); }
bool FileAbandon(FileHandle file) { return InstalledMachine().FileAbandon(file); }
FileKind FileKindOf(std::string_view name) { return InstalledMachine().FileKindOf(name); }
bool FileRename(std::string_view from, std::string_view to) {
  return InstalledMachine().FileRename(from, to);
}
bool FileErase(std::string_view name) { return InstalledMachine().FileErase(name); }
std::vector<FoundFile> ListFiles() { return InstalledMachine().ListFiles(); }

TextHandle TextOpen(std::string_view name) { return InstalledMachine().TextOpen(name); }
TextRead TextReadLine(TextHandle file, std::string* line) {
  return InstalledMachine().TextReadLine(file, line);
}
void TextClose(TextHandle file) { InstalledMachine().TextClose(file); }

void Terminate(ExitCode code) {
  InstalledMachine().Terminate(static_cast<std::uint8_t>(code));
  std::abort();  // a machine's Terminate does not return
}
