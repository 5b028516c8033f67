// The emulated PC behind the platform operations: clock and events, the I/O
// bus with the interrupt controller and the parallel ports, the BIOS data area,
// the vector table, the text screen, the keyboard and the DOS services. One
// object per run; tests build one each, the host program one for its life.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/dos_files.h"
#include "machine/event_queue.h"
#include "machine/idle_watch.h"
#include "machine/io_bus.h"
#include "machine/keyboard.h"
#include "machine/parallel_port.h"
#include "machine/pic.h"
#include "machine/serial_line.h"
#include "machine/text_screen.h"
#include "machine/uart_8250.h"
#include "platform/machine.h"

namespace machine {

// How a run on a test machine ends: Terminate throws it to the harness.
struct ProgramExit {
  std::uint8_t code;
};

// One COM port: the base and interrupt line its UART uses. A port may have no
// UART (its addresses then read 0xFF), or a 16550 whose FIFOs software can
// enable.
struct ComPortSetup {
  std::uint16_t base = 0;
  int irq = 0;
  bool has_uart = true;
  Uart8250::Model model = Uart8250::Model::k8250;
};

// Something on the host that can end the machine's wait early: a byte on a
// host line, a USB transfer done.
class HostWait {
 public:
  virtual ~HostWait() = default;
  // Waits until at_ns on the machine's clock, or less when the host has news
  // for one of the machine's devices.
  virtual void WaitUntilNs(Clock& clock, std::int64_t at_ns) = 0;
};

struct PcOptions {
  bool real_clock = false;
  // With the real clock: every far end lives in this process, so the machine
  // may keep paced virtual time (PacedClock) instead of the host's.
  bool paced = false;
  // Time of day when the machine starts; the tick count and the clock follow it.
  std::int64_t start_time_of_day_ns = 12 * 3600 * kNsPerSecond;
  // BIOS words of LPT1..LPT3; 0 for a port that does not exist.
  std::array<std::uint16_t, 3> lpt_bases{0x378, 0x278, 0};
  // COM1..COM4; COM3 shares line 3 with COM2 and COM4.
  std::array<ComPortSetup, 4> com_ports{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 3}, {0x2E8, 3}}};
  std::uint32_t mem_avail = 400'000;
  std::string base_dir;  // current directory of the DOS services ("" = the process's)
  std::string program_name = "KAVIK-TI.EXE";
  std::string command_tail;
  bool clamp_cursor = false;
  // Whether the keyboard and the screen stand for a terminal a user sits at.
  bool console_is_terminal = false;
  // Virtual time that one port access or tick read costs.
  std::int64_t port_cost_ns = 1'000;
  std::int64_t tick_cost_ns = 1'000;
};

// A DOS command tail from host arguments: joined with one blank, an argument
// that holds a blank or a tab wrapped in double quotes.
std::string MakeCommandTail(const std::vector<std::string>& args);

class EmulatedPc final : public Machine {
 public:
  explicit EmulatedPc(PcOptions options = {});
  ~EmulatedPc() override;

  Clock& clock() { return *clock_; }
  EventQueue& events() { return events_; }
  IoBus& bus() { return bus_; }
  Pic8259& pic() { return pic_; }
  TextScreen& screen() { return screen_; }
  DosFiles& files() { return files_; }
  Keyboard& keyboard() { return *keyboard_; }
  // The parallel port whose base is the BIOS word of LPT n, or the one at an
  // explicit base (created on first use).
  ParallelPort& lpt(int n);
  ParallelPort& ParallelAt(std::uint16_t base);
  // The UART of COM n (1..4); nullptr when the port has none.
  Uart8250* uart(int n) { return uarts_[static_cast<std::size_t>(n - 1)].get(); }
  // Plugs a line into COM n (replacing what was there); the machine keeps it
  // even when the port has no UART. serial_line(n) is nullptr until then.
  void PlugSerial(int n, std::unique_ptr<SerialLine> line);
  SerialLine* serial_line(int n) { return com_lines_[static_cast<std::size_t>(n - 1)].get(); }
  void set_keyboard(std::unique_ptr<Keyboard> keyboard) { keyboard_ = std::move(keyboard); }
  void set_console_is_terminal(bool terminal) { options_.console_is_terminal = terminal; }
  void set_mem_avail(std::uint32_t bytes) { options_.mem_avail = bytes; }
  void set_command_tail(std::string tail) { options_.command_tail = std::move(tail); }
  void set_lpt_base(int n, std::uint16_t base) {
    options_.lpt_bases[static_cast<std::size_t>(n - 1)] = base;
  }
  // Called by Terminate; must not return. Tests default to throwing ProgramExit.
  void set_exit_handler(std::function<void(std::uint8_t)> handler) {
    exit_handler_ = std::move(handler);
  }
  bool interrupts_enabled() const { return interrupts_enabled_; }
  // The size of the terminal the screen is shown on (80 x 25 until told);
  // the page takes it while the program follows the terminal.
  void set_terminal_size(int columns, int rows);
  // What ends a wait of a program that only waits; the clock alone when none.
  void set_host_wait(HostWait* wait) { host_wait_ = wait; }
  // Lines for standard error: kept in error_text() and handed to the sink.
  void set_error_sink(std::function<void(std::string_view line)> sink) {
    error_sink_ = std::move(sink);
  }
  const std::string& error_text() const { return error_text_; }

  // The handler the vector table held at start for an interrupt number.
  static InterruptHandler StandInHandler(std::uint8_t number);
  // The break key: the handler in the break vector (0x1B) runs as soon as
  // interrupts allow, once per press.
  void RaiseBreak() { break_pending_ = true; }
  // Whether the program has put a handler of its own in the break vector.
  bool BreakVectorTaken() const;
  // Runs due events and delivers a pending interrupt; every operation does so.
  void Step();
  // Lets time pass until at_ns, running events and interrupts on the way.
  void RunUntil(std::int64_t at_ns);

  // Machine
  std::uint8_t PortIn(std::uint16_t addr) override;
  void PortOut(std::uint16_t addr, std::uint8_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  std::uint16_t BiosLptBase(int n) override;
  std::uint32_t BiosTickCount() override;
  InterruptHandler GetInterruptVector(std::uint8_t number) override;
  void SetInterruptVector(std::uint8_t number, InterruptHandler handler) override;
  void PauseMs(std::uint32_t ms) override;
  ClockTime GetClockTime() override;
  void Window(int x1, int y1, int x2, int y2) override;
  void GotoXY(int x, int y) override;
  int WhereX() override;
  int WhereY() override;
  std::uint8_t TextAttr() override;
  void SetTextAttr(std::uint8_t attr) override;
  void TextMode80() override;
  void ClrScr() override;
  void WriteText(std::string_view text) override;
  void EndLine() override;
  void ErrorLine(std::string_view text) override;
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  bool KeyboardInteractive() override { return keyboard_->Interactive(); }
  void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) override;
  bool ConsoleIsTerminal() override;
  int ScreenColumns() override;
  int ScreenRows() override;
  void FollowTerminalSize(bool follow) override;
  std::string ProgramName() override;
  std::string CommandTail() override;
  std::uint32_t MemAvail() override;
  FileHandle FileOpen(std::string_view name, FileMode mode) override;
  FileHandle FileStdOut() override;
  bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                 std::uint32_t* done) override;
  bool FileSeek(FileHandle file, std::uint32_t position) override;
  bool FilePosition(FileHandle file, std::uint32_t* position) override;
  bool FileSize(FileHandle file, std::uint32_t* size) override;
  bool FileClose(FileHandle file) override;
  bool FileAbandon(FileHandle file) override;
  FileKind FileKindOf(std::string_view name) override;
  bool FileRename(std::string_view from, std::string_view to) override;
  bool FileErase(std::string_view name) override;
  std::vector<FoundFile> ListFiles() override;
  TextHandle TextOpen(std::string_view name) override;
  TextRead TextReadLine(TextHandle file, std::string* line) override;
  void TextClose(TextHandle file) override;
  [[noreturn]] void Terminate(std::uint8_t code) override;

 private:
  std::int64_t TimeOfDayNs() const;
  // Whether an interrupt handler ran.
  bool DeliverInterrupts();
  // On a clock that is not virtual, a program that only waits waits on the
  // host: until the next event, the next tick, or a device's next change.
  void WaitWhileIdle();
  std::int64_t NextTickNs() const;

  PcOptions options_;
  std::unique_ptr<Clock> clock_;
  EventQueue events_;
  IoBus bus_;
  Pic8259 pic_;
  std::vector<std::unique_ptr<ParallelPort>> parallel_;
  IrqWiredOr com_irqs_{pic_};
  std::array<std::unique_ptr<SerialLine>, 4> com_lines_;
  std::array<std::unique_ptr<Uart8250>, 4> uarts_;
  std::array<InterruptHandler, 256> vectors_{};
  bool interrupts_enabled_ = true;
  bool in_interrupt_ = false;
  bool break_pending_ = false;
  TextScreen screen_;
  int terminal_columns_ = TextScreen::kColumns;
  int terminal_rows_ = TextScreen::kRows;
  bool follow_terminal_ = false;
  // Keys the machine itself gives, before the keyboard's: a change of size.
  std::deque<std::uint8_t> machine_keys_;
  std::unique_ptr<Keyboard> keyboard_;
  DosFiles files_;
  std::function<void(std::uint8_t)> exit_handler_;
  IdleWatch idle_;
  HostWait* host_wait_ = nullptr;
  std::function<void(std::string_view)> error_sink_;
  std::string error_text_;
};

}  // namespace machine
