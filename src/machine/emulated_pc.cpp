#include "machine/emulated_pc.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/bios.h"
#include "platform/console.h"

namespace machine {
namespace {

// Distinct stand-in handlers, one per vector, so that a restored vector can be
// told from any other.
std::array<int, 256> stand_in_calls{};

template <std::size_t N>
void StandIn() {
  ++stand_in_calls[N];
}

template <std::size_t... N>
constexpr std::array<InterruptHandler, 256> MakeStandIns(std::index_sequence<N...>) {
  return {&StandIn<N>...};
}

const std::array<InterruptHandler, 256> kStandIns = MakeStandIns(std::make_index_sequence<256>());

// The BIOS's Ctrl-Break vector.
constexpr std::size_t kBreakVectorNumber = 0x1B;

// A program that only waits still looks at least this often: a key or a
// signal reaches it through its own polls.
constexpr std::int64_t kLongestIdleWaitNs = 30 * kNsPerMs;
constexpr int kRepeatsOnHostClock = 3;

}  // namespace

std::string MakeCommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail.push_back(' ');
    if (arg.find_first_of(" \t") != std::string::npos) {
      tail += '"' + arg + '"';
    } else {
      tail += arg;
    }
  }
  return tail;
}

EmulatedPc::EmulatedPc(PcOptions options)
    : options_(std::move(options)),
      keyboard_(std::make_unique<ScriptedKeyboard>()),
      files_(options_.base_dir) {
  if (options_.real_clock && options_.paced) {
    clock_ = std::make_unique<PacedClock>();
  } else if (options_.real_clock) {
    clock_ = std::make_unique<RealClock>();
  } else {
    clock_ = std::make_unique<VirtualClock>();
  }
  // A wait on paced time costs nothing, so it starts at the first read that
  // finds nothing new; one on the host's clock is a system call.
  idle_ = IdleWatch(options_.paced ? 1 : kRepeatsOnHostClock);
  vectors_ = kStandIns;
  bus_.Claim(Pic8259::kCommandPort, 2, &pic_);
  for (std::uint16_t base : options_.lpt_bases) {
    if (base != 0) ParallelAt(base);
  }
  for (std::size_t i = 0; i < uarts_.size(); ++i) {
    const ComPortSetup& com = options_.com_ports[i];
    if (!com.has_uart) continue;
    const int source = static_cast<int>(i);
    auto irq = [this, line = com.irq, source](bool high) { com_irqs_.Drive(line, source, high); };
    uarts_[i] = std::make_unique<Uart8250>(com.base, *clock_, events_, irq, com.model);
    bus_.Claim(com.base, uart_reg::kCount, uarts_[i].get());
  }
  screen_.set_clamp_cursor(options_.clamp_cursor);
  exit_handler_ = [](std::uint8_t code) { throw ProgramExit{code}; };
}

EmulatedPc::~EmulatedPc() = default;

InterruptHandler EmulatedPc::StandInHandler(std::uint8_t number) { return kStandIns[number]; }

ParallelPort& EmulatedPc::ParallelAt(std::uint16_t base) {
  for (auto& port : parallel_) {
    if (port->base() == base) return *port;
  }
  parallel_.push_back(std::make_unique<ParallelPort>(base));
  bus_.Claim(base, 2, parallel_.back().get());
  return *parallel_.back();
}

void EmulatedPc::PlugSerial(int n, std::unique_ptr<SerialLine> line) {
  const auto i = static_cast<std::size_t>(n - 1);
  if (uarts_[i]) uarts_[i]->Plug(line.get());
  com_lines_[i] = std::move(line);
}

ParallelPort& EmulatedPc::lpt(int n) {
  const std::uint16_t base = options_.lpt_bases[static_cast<std::size_t>(n - 1)];
  // A port the BIOS does not know still exists as a device for tests that plug
  // something in; it sits at its usual address.
  static constexpr std::array<std::uint16_t, 3> kUsual{0x378, 0x278, 0x3BC};
  return ParallelAt(base != 0 ? base : kUsual[static_cast<std::size_t>(n - 1)]);
}

void EmulatedPc::Step() {
  // Events may change files behind the program's back.
  files_.DropReadCaches();
  const bool ran = events_.RunDue(clock_->NowNs()) > 0;
  if (DeliverInterrupts() || ran) idle_.Activity(clock_->NowNs());
}

std::int64_t EmulatedPc::NextTickNs() const {
  // The tick count changes when the time of day passes the next multiple of
  // a day's length over kTicksPerDay.
  const std::int64_t day_us = 86'400'000'000;
  const std::int64_t tod_ns = TimeOfDayNs();
  const std::int64_t tick = tod_ns / 1000 * static_cast<std::int64_t>(kTicksPerDay) / day_us;
  const std::int64_t ticks = static_cast<std::int64_t>(kTicksPerDay);
  const std::int64_t next_us = ((tick + 1) * day_us + ticks - 1) / ticks;
  return clock_->NowNs() + std::max<std::int64_t>(next_us * 1000 - tod_ns, 1);
}

void EmulatedPc::WaitWhileIdle() {
  if (clock_->IsVirtual()) return;
  const std::int64_t now = clock_->NowNs();
  std::int64_t until = std::min({events_.NextWakeNs(), NextTickNs(), now + kLongestIdleWaitNs});
  bool unannounced = false;
  for (std::size_t i = 0; i < idle_.port_count(); ++i) {
    const std::int64_t at = bus_.NextChangeNs(idle_.port(i), now);
    if (at == kChangeUnannounced) {
      unannounced = true;
    } else {
      until = std::min(until, at);
    }
  }
  if (unannounced) until = std::min(until, now + idle_.UnannouncedPauseNs(now));
  if (until <= now) return;
  idle_.Waited();
  if (host_wait_ != nullptr) {
    host_wait_->WaitUntilNs(*clock_, until);
  } else {
    clock_->WaitUntilNs(until);
  }
  if (unannounced) idle_.NoteOversleep(clock_->NowNs() - until, clock_->NowNs());
}

bool EmulatedPc::BreakVectorTaken() const {
  return vectors_[kBreakVectorNumber] != kStandIns[kBreakVectorNumber];
}

bool EmulatedPc::DeliverInterrupts() {
  bool delivered = false;
  if (break_pending_ && interrupts_enabled_ && !in_interrupt_) {
    break_pending_ = false;
    InterruptHandler handler = vectors_[kBreakVectorNumber];
    interrupts_enabled_ = false;
    in_interrupt_ = true;
    if (handler != nullptr) handler();
    in_interrupt_ = false;
    interrupts_enabled_ = true;
    delivered = true;
  }
  while (interrupts_enabled_ && !in_interrupt_) {
    std::optional<int> line = pic_.Pending();
    if (!line) return delivered;
    pic_.Acknowledge(*line);
    InterruptHandler handler = vectors_[static_cast<std::size_t>(8 + *line)];
    // The CPU clears the interrupt flag on entry; the return restores it.
    interrupts_enabled_ = false;
    in_interrupt_ = true;
    if (handler != nullptr) handler();
    in_interrupt_ = false;
    interrupts_enabled_ = true;
    delivered = true;
  }
  return delivered;
}

void EmulatedPc::RunUntil(std::int64_t at_ns) {
  for (;;) {
    Step();
    const std::int64_t now = clock_->NowNs();
    if (now >= at_ns) return;
    clock_->WaitUntilNs(std::min(events_.NextDueNs(), at_ns));
  }
}

std::int64_t EmulatedPc::TimeOfDayNs() const {
  return (options_.start_time_of_day_ns + clock_->NowNs()) % kNsPerDay;
}

std::uint8_t EmulatedPc::PortIn(std::uint16_t addr) {
  clock_->Charge(options_.port_cost_ns);
  Step();
  const std::uint8_t value = bus_.Read(addr);
  if (idle_.PortRead(addr, value, clock_->NowNs())) WaitWhileIdle();
  return value;
}

void EmulatedPc::PortOut(std::uint16_t addr, std::uint8_t value) {
  clock_->Charge(options_.port_cost_ns);
  Step();
  bus_.Write(addr, value);
  DeliverInterrupts();
  idle_.Activity(clock_->NowNs());
}

void EmulatedPc::DisableInterrupts() {
  Step();
  interrupts_enabled_ = false;
  // A program masks interrupts to move what they brought, never to wait: it
  // is busy, even when everything it reads stays the same.
  idle_.Activity(clock_->NowNs());
}

void EmulatedPc::EnableInterrupts() {
  if (!in_interrupt_) interrupts_enabled_ = true;
  Step();
}

std::uint16_t EmulatedPc::BiosLptBase(int n) {
  Step();
  if (n < 1 || n > 3) return 0;
  return options_.lpt_bases[static_cast<std::size_t>(n - 1)];
}

std::uint32_t EmulatedPc::BiosTickCount() {
  clock_->Charge(options_.tick_cost_ns);
  Step();
  const std::int64_t us = TimeOfDayNs() / 1000;
  const auto tick =
      static_cast<std::uint32_t>(us * static_cast<std::int64_t>(kTicksPerDay) / 86'400'000'000);
  if (idle_.TickRead(tick, clock_->NowNs())) WaitWhileIdle();
  return tick;
}

InterruptHandler EmulatedPc::GetInterruptVector(std::uint8_t number) {
  Step();
  return vectors_[number];
}

void EmulatedPc::SetInterruptVector(std::uint8_t number, InterruptHandler handler) {
  Step();
  vectors_[number] = handler;
}

void EmulatedPc::PauseMs(std::uint32_t ms) {
  RunUntil(clock_->NowNs() + static_cast<std::int64_t>(ms) * kNsPerMs);
}

ClockTime EmulatedPc::GetClockTime() {
  Step();
  const std::int64_t ns = TimeOfDayNs();
  const std::int64_t hundredths = ns / (kNsPerSecond / 100);
  ClockTime t;
  t.hour = static_cast<std::uint16_t>(hundredths / 360'000);
  t.minute = static_cast<std::uint16_t>(hundredths / 6'000 % 60);
  t.second = static_cast<std::uint16_t>(hundredths / 100 % 60);
  t.hundredth = static_cast<std::uint16_t>(hundredths % 100);
  return t;
}

void EmulatedPc::Window(int x1, int y1, int x2, int y2) {
  Step();
  screen_.Window(x1, y1, x2, y2);
}
void EmulatedPc::GotoXY(int x, int y) {
  Step();
  screen_.GotoXY(x, y);
}
int EmulatedPc::WhereX() {
  Step();
  return screen_.WhereX();
}
int EmulatedPc::WhereY() {
  Step();
  return screen_.WhereY();
}
std::uint8_t EmulatedPc::TextAttr() { return screen_.attr(); }
void EmulatedPc::SetTextAttr(std::uint8_t attr) { screen_.set_attr(attr); }
void EmulatedPc::TextMode80() {
  Step();
  screen_.TextMode80();
}
void EmulatedPc::ClrScr() {
  Step();
  screen_.ClrScr();
}
void EmulatedPc::WriteText(std::string_view text) {
  Step();
  idle_.Activity(clock_->NowNs());
  screen_.WriteText(text);
}
void EmulatedPc::EndLine() {
  Step();
  screen_.EndLine();
}
void EmulatedPc::ErrorLine(std::string_view text) {
  Step();
  error_text_.append(text);
  error_text_.push_back('\n');
  if (error_sink_) error_sink_(text);
}

bool EmulatedPc::KeyPressed() {
  clock_->Charge(options_.port_cost_ns);
  Step();
  if (!machine_keys_.empty()) return true;
  const bool waiting = keyboard_->KeyWaiting(clock_->NowNs());
  if (idle_.KeyLooked(waiting, clock_->NowNs())) WaitWhileIdle();
  return waiting;
}

std::uint8_t EmulatedPc::ReadKey() {
  for (;;) {
    Step();
    if (!machine_keys_.empty()) {
      const std::uint8_t key = machine_keys_.front();
      machine_keys_.pop_front();
      return key;
    }
    if (keyboard_->KeyWaiting(clock_->NowNs())) return keyboard_->TakeKey();
    std::optional<std::int64_t> at = keyboard_->NextKeyAtNs();
    if (!at) return keyboard_->TakeKey();
    RunUntil(*at);
  }
}

void EmulatedPc::set_terminal_size(int columns, int rows) {
  terminal_columns_ = columns;
  terminal_rows_ = rows;
  if (!follow_terminal_) return;
  const int old_columns = screen_.columns();
  const int old_rows = screen_.rows();
  screen_.Resize(columns, rows);
  if (screen_.columns() == old_columns && screen_.rows() == old_rows) return;
  // One key however often the size changed before the program looked.
  if (!machine_keys_.empty()) return;
  machine_keys_.push_back(0);
  machine_keys_.push_back(kScanScreenResized);
}

int EmulatedPc::ScreenColumns() { return screen_.columns(); }
int EmulatedPc::ScreenRows() { return screen_.rows(); }

void EmulatedPc::FollowTerminalSize(bool follow) {
  Step();
  follow_terminal_ = follow;
  machine_keys_.clear();
  if (follow) {
    screen_.Resize(terminal_columns_, terminal_rows_);
  } else {
    screen_.Resize(TextScreen::kColumns, TextScreen::kRows);
  }
}

void EmulatedPc::PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr) {
  screen_.PutCell(x, y, character, attr);
}

std::string EmulatedPc::ProgramName() { return options_.program_name; }
std::string EmulatedPc::CommandTail() { return options_.command_tail; }
std::uint32_t EmulatedPc::MemAvail() { return options_.mem_avail; }

FileHandle EmulatedPc::FileOpen(std::string_view name, FileMode mode) {
  Step();
  return files_.Open(name, mode);
}
FileHandle EmulatedPc::FileStdOut() { return files_.StdOut(); }
bool EmulatedPc::FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  return files_.Read(file, buffer, count, done);
}
bool EmulatedPc::FileWrite(FileHandle file, const void* buffer, std::uint32_t count,
                           std::uint32_t* done) {
  return files_.Write(file, buffer, count, done);
}
bool EmulatedPc::FileSeek(FileHandle file, std::uint32_t position) {
  return files_.Seek(file, position);
}
bool EmulatedPc::FilePosition(FileHandle file, std::uint32_t* position) {
  return files_.Position(file, position);
}
bool EmulatedPc::FileSize(FileHandle file, std::uint32_t* size) { return files_.Size(file, size); }
bool EmulatedPc::FileClose(FileHandle file) { return files_.Close(file); }
bool EmulatedPc::FileAbandon(FileHandle file) { return files_.Abandon(file); }
FileKind EmulatedPc::FileKindOf(std::string_view name) { return files_.KindOf(name); }
bool EmulatedPc::FileRename(std::string_view from, std::string_view to) {
  return files_.Rename(from, to);
}
bool EmulatedPc::FileErase(std::string_view name) { return files_.Erase(name); }
std::vector<FoundFile> EmulatedPc::ListFiles() { return files_.List(); }
bool EmulatedPc::ConsoleIsTerminal() { return options_.console_is_terminal && !keyboard_->Gone(); }
TextHandle EmulatedPc::TextOpen(std::string_view name) {
  Step();
  return files_.TextOpen(name);
}
TextRead EmulatedPc::TextReadLine(TextHandle file, std::string* line) {
  return files_.TextReadLine(file, line);
}
void EmulatedPc::TextClose(TextHandle file) { files_.TextClose(file); }

void EmulatedPc::Terminate(std::uint8_t code) {
  exit_handler_(code);
  std::abort();  // an exit handler must not return
}

}  // namespace machine
