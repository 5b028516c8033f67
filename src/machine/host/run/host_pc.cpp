/*
 * Runs the emulated PC as a process of the host: builds it from the port mapping, shows its screen
 * on a terminal or as plain text, and brings it to an orderly end. HostRun::Start wires the parts
 * together and arms a timer on the machine's own events; each Tick acts on a stop signal, draws
 * what is due and arms the next. On the way out the terminal is given back, the devices are
 * released and held error lines are written before the exit hooks run. The machine owns the
 * plugged devices, and HostDevices only borrows them for waiting and release.
 */
#include "machine/host/run/host_pc.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "machine/host/console/cp437.h"
#include "machine/host/console/plain_text_view.h"
#include "machine/host/console/terminal_guard.h"
#include "machine/host/console/tty_keyboard.h"
#include "machine/host/lines/blacklink_lines.h"
#include "machine/host/lines/ppdev_lines.h"
#include "machine/host/lines/silverlink_line.h"
#include "machine/host/lines/tty_serial_line.h"
#include "machine/host/run/host_signals.h"
#include "machine/host/run/host_usage.h"
#include "platform/command_tail.h"
#include "platform/exit_code.h"
#include "platform/visible_text.h"

namespace machine {
namespace {

// How often the host looks at its terminal, and the least time between two
// frames of the view.
constexpr std::int64_t kTickNs = 30 * kNsPerMs;
constexpr std::int64_t kFrameNs = 30 * kNsPerMs;
// The code of every end the host itself causes: a port whose mapping or device
// cannot work is as good as a port that is not there.
constexpr int kHostFailure = ExitStatus(ExitCode::kPortUnusable);

// Indexed by LPT number minus one, so LPT2 gets 0x278. MachineOptionsFor puts 0 in place of the
// base for an absent port.
constexpr std::array<std::uint16_t, 3> kLptBases{0x378, 0x278, 0x3BC};
constexpr unsigned long kDeviceTimerSlackNs = 1'000;

// Follows the wall clock's reading, not the time elapsed since midnight: 01:02:03 gives (1 * 60 +
// 2) * 60 + 3 = 3723 seconds, whatever daylight saving did that night.
std::int64_t LocalTimeOfDayNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * kNsPerSecond + now.tv_nsec;
}

// Spaces the frames. Setting the wall clock does not move this clock, so such a step can neither
// hold frames back nor bunch them.
std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Standard output and error once their reader has gone away: never written again.
bool closed_fds[3] = {};

// Goes on after a partial write or EINTR and drops the rest on other errors. EPIPE shows up here
// because HostSignals::Start ignores SIGPIPE; it marks a standard stream as closed for the rest of
// the run.
void WriteAll(int fd, std::string_view bytes) {
  const bool standard = fd >= 0 && fd < 3;
  if (standard && closed_fds[fd]) return;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE && standard) closed_fds[fd] = true;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Rows and columns are taken together or not at all: a terminal that reports 0 for either keeps 24
// by 80.
void TerminalSize(int fd, int* rows, int* columns) {
  winsize size{};
  *rows = 24;
  *columns = 80;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  }
}

bool UsableTerminal(int fd) {
  if (::isatty(fd) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

HostRun* the_run = nullptr;

}  // namespace

// Judges the words after the same trip through the command tail that the machine's options get.
// "s" alone gives true, "s out.png" is two words and gives false.
bool BitmapGoesToStdout(const std::vector<std::string>& args) {
  const std::vector<std::string> params = SplitCommandTail(MakeCommandTail(args));
  if (params.empty() || params.size() >= 2) return false;
  const std::string& word = params.front();
  // An empty word gives false, since element 0 of an empty std::string reads as the null
  // character.
  return word.size() <= 2 && (word[0] == 's' || word[0] == 'S');
}

// Here the word must be exactly v or V, and words after it make no difference.
bool PlainTextWanted(const std::vector<std::string>& args) {
  const std::vector<std::string> params = SplitCommandTail(MakeCommandTail(args));
  return !params.empty() && (params.front() == "v" || params.front() == "V");
}

// Three cases: a host device gives real_clock true and paced false; no device at the real pace
// gives true and true; no device at the instant pace gives false and true.
PcOptions MachineOptionsFor(const HostMapping& mapping) {
  PcOptions options;
  for (std::size_t i = 0; i < 3; ++i) {
    // A port with nothing plugged in (kNone) still keeps its base; only kAbsent takes it away.
    options.lpt_bases[i] = mapping.lpt[i].use == PortUse::kAbsent ? 0 : kLptBases[i];
  }
  for (std::size_t i = 0; i < 4; ++i) {
    options.com_ports[i].has_uart = mapping.com[i].use != PortUse::kAbsent;
  }
  // Real hardware and the realistic pace need real time; an instant run of
  // the virtual calculator alone does not wait for anything.
  options.real_clock = mapping.virtual_pace == VirtualPace::kReal || mapping.AnyDevice();
  // Only the host's devices need the host's clock itself.
  options.paced = !mapping.AnyDevice();
  return options;
}

void HostDevices::ReleaseAll() {
  for (PpdevLines* lines : parallel) lines->Release();
  for (TtySerialLine* line : serial) line->Release();
  for (SilverLinkLine* line : silverlinks) line->Release();
  for (BlackLinkLines* lines : blacklinks) lines->Release();
}

// Can return before at_ns, as soon as a tty line has something to report or a signal interrupts
// the wait.
void HostDevices::WaitUntilNs(Clock& clock, std::int64_t at_ns) {
  const std::int64_t wait_ns = at_ns - clock.NowNs();
  if (wait_ns <= 0) return;
  for (SilverLinkLine* line : silverlinks) {
    if (line->is_open()) {
      line->WaitNs(wait_ns);
      return;
    }
  }
  std::vector<pollfd> fds;
  // Runs parallel to fds. Lines without a descriptor to wait on are left out of both, so an index
  // into fds does not fit serial.
  std::vector<TtySerialLine*> waiting;
  for (TtySerialLine* line : serial) {
    if (const int fd = line->WaitFd(); fd >= 0) {
      fds.push_back(pollfd{fd, POLLIN, 0});
      waiting.push_back(line);
    }
  }
  if (fds.empty()) {
    clock.WaitUntilNs(at_ns);
    return;
  }
  // ppoll takes nanoseconds where poll takes whole milliseconds, too coarse for character times. A
  // wait of 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
  const timespec timeout{static_cast<time_t>(wait_ns / kNsPerSecond),
                         static_cast<long>(wait_ns % kNsPerSecond)};
  if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Any event counts, not just POLLIN: poll also reports hang-ups and errors unasked, and the
    // line has to hear of those too.
    if (fds[i].revents != 0) waiting[i]->Readable();
  }
}

// The returned pointers are valid only as long as pc keeps the devices plugged in.
HostDevices PlugHostDevices(const HostMapping& mapping, EmulatedPc& pc,
                            const std::function<void(const std::string&)>& on_failure) {
  HostDevices devices;
  for (int n = 1; n <= 3; ++n) {
    const PortMapping& port = mapping.lpt[static_cast<std::size_t>(n - 1)];
    const std::string name = "LPT" + std::to_string(n);
    switch (port.use) {
      case PortUse::kNone:
        pc.lpt(n).Plug(std::make_unique<NoLines>());
        break;
      case PortUse::kLoopback:
        pc.lpt(n).Plug(std::make_unique<LoopbackPlug>());
        break;
      case PortUse::kDevice: {
        auto lines = std::make_unique<PpdevLines>(name, port.device, on_failure);
        // The bare pointer must be taken before the move below, which leaves lines empty; the
        // object itself stays where it is on the heap.
        devices.parallel.push_back(lines.get());
        pc.lpt(n).Plug(std::move(lines));
        break;
      }
      case PortUse::kBlackLink: {
        auto lines = std::make_unique<BlackLinkLines>(name, port.device, on_failure);
        devices.blacklinks.push_back(lines.get());
        pc.lpt(n).Plug(std::move(lines));
        break;
      }
      case PortUse::kAbsent:
      case PortUse::kVirtual:
      case PortUse::kSilverLink:
        break;
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const PortMapping& port = mapping.com[static_cast<std::size_t>(n - 1)];
    const std::string name = "COM" + std::to_string(n);
    if (port.use == PortUse::kNone) {
      pc.PlugSerial(n, std::make_unique<NoSerialLine>());
    } else if (port.use == PortUse::kDevice) {
      auto line = std::make_unique<TtySerialLine>(name, port.device, on_failure);
      devices.serial.push_back(line.get());
      pc.PlugSerial(n, std::move(line));
    } else if (port.use == PortUse::kSilverLink) {
      auto line = std::make_unique<SilverLinkLine>(name, ParseUsbAddress(port.device), on_failure);
      devices.silverlinks.push_back(line.get());
      pc.PlugSerial(n, std::move(line));
    }
  }
  return devices;
}

// The callbacks set below hold a reference to the run, which works because the object outlives
// them all.
HostRun& HostRun::Start(const HostSetup& setup) {
  // Never destroyed: the process ends inside Exit.
  the_run = new HostRun;
  HostRun& run = *the_run;
  run.program_name_ = ProgramBaseName(setup.program_name);

  MappingResult mapped = ReadHostMappingHere();
  // Nothing has been built or taken over yet, so a plain exit is enough and Fail is not needed.
  if (!mapped.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", run.program_name_.c_str(),
                 VisibleHostText(mapped.error).c_str());
    std::exit(kHostFailure);
  }
  run.mapping_ = mapped.mapping;

  PcOptions options = MachineOptionsFor(run.mapping_);
  options.start_time_of_day_ns = LocalTimeOfDayNs();
  options.program_name = setup.program_name;
  options.command_tail = MakeCommandTail(setup.args);
  options.clamp_cursor = setup.clamp_cursor;
  run.pc_ = std::make_unique<EmulatedPc>(options);
  EmulatedPc& pc = *run.pc_;
  pc.files().set_stdout_fd(STDOUT_FILENO);
  run.devices_ =
      PlugHostDevices(run.mapping_, pc, [&run](const std::string& message) { run.Fail(message); });
  pc.set_host_wait(&run.devices_);
  // A device's pace is kept by waits that end on time (a character time of
  // the UART, a look at the two-wire lines), which the default slack of
  // 50 us would make late.
  if (run.mapping_.AnyDevice()) ::prctl(PR_SET_TIMERSLACK, kDeviceTimerSlackNs);

  // With the bitmap on standard output the console moves to standard error.
  run.view_fd_ = BitmapGoesToStdout(setup.args) ? STDERR_FILENO : STDOUT_FILENO;
  const bool terminal = !PlainTextWanted(setup.args) && UsableTerminal(run.view_fd_);
  // Keys are read only when the view is on a terminal as well; with plain text output standard
  // input is left alone.
  const bool keys = terminal && ::isatty(STDIN_FILENO) != 0;
  if (terminal) {
    int rows = 0;
    int columns = 0;
    TerminalSize(run.view_fd_, &rows, &columns);
    // Mind the order: the machine takes columns first, the view takes rows first.
    pc.set_terminal_size(columns, rows);
    const int fd = run.view_fd_;
    auto view = std::make_unique<TerminalView>(
        pc.screen(), [fd](std::string_view bytes) { WriteAll(fd, bytes); }, rows, columns);
    view->set_colour(ColourWantedByEnvironment());
    // A borrowed pointer; view_ owns the object. Just one of terminal_ and plain_ is set, and the
    // other methods choose their path by testing them for null.
    run.terminal_ = view.get();
    run.view_ = std::move(view);
  } else {
    const int fd = run.view_fd_;
    auto view = std::make_unique<PlainTextView>(
        pc.screen(), [fd](std::string_view bytes) { WriteAll(fd, bytes); });
    run.plain_ = view.get();
    run.view_ = std::move(view);
  }
  pc.screen().set_observer(run.view_.get());
  pc.set_console_is_terminal(keys);
  TerminalGuard::Start(terminal ? run.view_fd_ : -1, keys ? STDIN_FILENO : -1);
  HostSignals::Start();
  if (keys) {
    auto keyboard = std::make_unique<TtyKeyboard>(STDIN_FILENO, pc.clock(), [&run] {
      // A program waiting for a key hears of a new size without delay.
      run.TakeResize();
      if (run.terminal_ != nullptr && run.terminal_->dirty()) run.DrawNow();
    });
    run.keyboard_ = keyboard.get();
    pc.set_keyboard(std::move(keyboard));
  } else {
    pc.set_keyboard(std::make_unique<AlwaysKeyboard>());
  }
  pc.set_error_sink([&run](std::string_view line) { run.TakeErrorLine(line); });
  pc.set_exit_handler([&run](std::uint8_t code) { run.Exit(code); });
  // Comes last, so the first tick finds the view, the keyboard and the handlers in place.
  run.ScheduleTick();
  return run;
}

HostRun::~HostRun() = default;

// The delay is measured on the machine's clock, which in an instant run need not match real time.
// Tick therefore checks the frame spacing against MonotonicNs.
void HostRun::ScheduleTick() { tick_timer_.ArmAt(pc_->events(), pc_->clock().NowNs() + kTickNs); }

void HostRun::DrawNow() {
  if (terminal_ != nullptr) {
    // The terminal is taken over with the first frame, so a run that fails
    // before it leaves the terminal alone.
    if (!view_begun_) {
      view_begun_ = true;
      TerminalGuard::ViewStarted();
      terminal_->Begin();
    } else {
      terminal_->Draw();
    }
    TerminalGuard::SetCursorRow(terminal_->cursor_row());
    last_draw_ns_ = MonotonicNs();
  }
  if (plain_ != nullptr) plain_->Flush();
}

void HostRun::TakeResize() {
  if (terminal_ == nullptr || !TerminalGuard::TakeRedraw()) return;
  int rows = 0;
  int columns = 0;
  TerminalSize(view_fd_, &rows, &columns);
  terminal_->Resize(rows, columns);
  pc_->set_terminal_size(columns, rows);
}

void HostRun::Tick() {
  // The pending signal is never cleared, so TakeStopSignal is called again on each tick while the
  // program finishes, which is how its time limit gets checked. Once ending_ is set, a signal no
  // longer starts a second ending.
  if (const int signal_number = HostSignals::Pending(); signal_number != 0 && !ending_) {
    TakeStopSignal(signal_number);
  }
  if (terminal_ != nullptr) {
    TakeResize();
    // The first frame is due even if the screen is unchanged. After a draw at 100 ms, a tick at
    // 120 ms skips a dirty screen and one at 130 ms draws it.
    if ((terminal_->dirty() || !view_begun_) && MonotonicNs() - last_draw_ns_ >= kFrameNs) {
      DrawNow();
    }
  }
  if (plain_ != nullptr) plain_->Flush();
  ScheduleTick();
}

void HostRun::TakeErrorLine(std::string_view line) {
  pending_errors_ += Cp437ToUtf8(line);
  pending_errors_ += '\n';
  // A terminal the view draws on gets the lines once it is given back, below
  // the last frame; plain text first, so that both streams on one file keep
  // their order.
  if (terminal_ != nullptr) return;
  if (plain_ != nullptr) plain_->Flush();
  WriteAll(STDERR_FILENO, pending_errors_);
  pending_errors_.clear();
}

void HostRun::GiveBackTerminal(bool show_screen) {
  if (terminal_ != nullptr) {
    // A run that ends before its first tick would otherwise show nothing of its screen.
    if (show_screen && !view_begun_) DrawNow();
    if (view_begun_) terminal_->Finish();
    TerminalGuard::ViewFinished();
  }
  if (plain_ != nullptr) plain_->Finish();
  TerminalGuard::Restore();
  devices_.ReleaseAll();
  WriteAll(STDERR_FILENO, pending_errors_);
  pending_errors_.clear();
}

// Hooks run in the order they were added, each given the code the one before returned. The swap
// empties the list first, so a hook that itself calls Exit or Fail does not start them over.
int HostRun::RunExitHooks(int code) {
  std::vector<std::function<int(int)>> hooks;
  hooks.swap(exit_hooks_);
  for (auto& hook : hooks) code = hook(code);
  return code;
}

// The hooks run here too, but what they return is dropped: a failure of the host ends with
// kHostFailure.
void HostRun::Fail(const std::string& message) {
  ending_ = true;
  GiveBackTerminal(false);
  std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), VisibleHostText(message).c_str());
  RunExitHooks(kHostFailure);
  std::exit(kHostFailure);
}

void HostRun::Exit(int code) {
  // A program told of the break arrives here with a code of its own; the process then dies of the
  // signal instead, and this call does not return.
  if (stop_signal_ != 0) EndByStopSignal();
  ending_ = true;
  GiveBackTerminal(true);
  code = RunExitHooks(code);
  std::exit(code);
}

}  // namespace machine
