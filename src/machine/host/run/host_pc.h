// The emulated PC as the host program runs it: ports mapped to the host's
// devices, the real clock (or a virtual one for instant runs), the console on
// the terminal or as plain text, keys from the terminal, and an orderly end on
// every way out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "machine/host/console/terminal_view.h"
#include "machine/host/run/host_mapping.h"

namespace machine {

struct HostSetup {
  std::string program_name;
  std::vector<std::string> args;
  bool clamp_cursor = false;
};

// Whether this command line makes the program write its screen bitmap to
// standard output (command s without a file name), so that console text has to
// go to standard error.
bool BitmapGoesToStdout(const std::vector<std::string>& args);

// Whether the command prints text to be kept and read at leisure (v: values,
// pictures, hex), so that the console goes out as plain text even on a
// terminal, where a page redrawn in place would lose what scrolled off.
bool PlainTextWanted(const std::vector<std::string>& args);

// The PC options for a mapping: LPT words, UARTs, clock.
PcOptions MachineOptionsFor(const HostMapping& mapping);
class PlainTextView;
class PpdevLines;
class TtySerialLine;
class SilverLinkLine;
class BlackLinkLines;
class TtyKeyboard;

// The host devices plugged into a machine (the machine owns them).
struct HostDevices final : HostWait {
  std::vector<PpdevLines*> parallel;
  std::vector<TtySerialLine*> serial;
  std::vector<SilverLinkLine*> silverlinks;
  std::vector<BlackLinkLines*> blacklinks;
  // Gives every device back to the host as it was.
  void ReleaseAll();
  // A program that only waits sleeps here: in libusb while a SilverLink is
  // open, else in poll() on the tty lines that wait for bytes.
  void WaitUntilNs(Clock& clock, std::int64_t at_ns) override;
};

// Plugs what the mapping asks for into the parallel and serial ports, except
// the virtual TI-86 (the programs' set-up plugs that in, to come alive when
// its port is first used). A device that fails later is reported through
// on_failure.
HostDevices PlugHostDevices(const HostMapping& mapping, EmulatedPc& pc,
                            const std::function<void(const std::string&)>& on_failure);

// One per process, alive until it ends.
class HostRun {
 public:
  // Reads kavik-ti.ini and the environment, builds the machine and takes the
  // terminal. A mapping that cannot work ends the process here (code 255).
  static HostRun& Start(const HostSetup& setup);

  EmulatedPc& pc() { return *pc_; }
  const HostMapping& mapping() const { return mapping_; }
  // Runs at the end of every run, after the terminal is given back; returns
  // the exit code to end with (a hook may turn success into failure).
  void AtExit(std::function<int(int code)> hook) { exit_hooks_.push_back(std::move(hook)); }

  // The message goes to standard error after the terminal is restored.
  [[noreturn]] void Fail(const std::string& message);
  [[noreturn]] void Exit(int code);

  ~HostRun();

 private:
  HostRun() = default;
  void Tick();
  void ScheduleTick();
  void DrawNow();
  // After SIGWINCH: the view and the machine take the terminal's new size.
  void TakeResize();
  // show_screen: the last frame is drawn even when none was drawn before.
  void GiveBackTerminal(bool show_screen);
  // The program's lines for standard error, in code page 437.
  void TakeErrorLine(std::string_view line);
  int RunExitHooks(int code);
  // Ctrl-C and the like (host_signals.cpp).
  void TakeStopSignal(int signal_number);
  [[noreturn]] void EndByStopSignal();

  std::string program_name_;
  HostMapping mapping_;
  std::unique_ptr<EmulatedPc> pc_;
  Timer tick_timer_{[this] { Tick(); }};
  HostDevices devices_;
  std::unique_ptr<ScreenObserver> view_;
  TerminalView* terminal_ = nullptr;
  PlainTextView* plain_ = nullptr;
  int view_fd_ = -1;
  std::int64_t last_draw_ns_ = 0;
  bool view_begun_ = false;
  bool ending_ = false;
  std::vector<std::function<int(int)>> exit_hooks_;
  std::string pending_errors_;
  TtyKeyboard* keyboard_ = nullptr;
  int stop_signal_ = 0;
  std::int64_t stop_at_ns_ = 0;
};

}  // namespace machine
