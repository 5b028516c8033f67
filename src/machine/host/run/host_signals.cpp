#include "machine/host/run/host_signals.h"

#include <signal.h>
#include <time.h>

#include <csignal>
#include <cstdlib>

#include "machine/host/console/terminal_guard.h"
#include "machine/host/console/tty_keyboard.h"
#include "machine/host/run/host_pc.h"

namespace machine {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t pending = 0;
bool started = false;

// A run that has not ended this long after the break is ended as it stands.
constexpr std::int64_t kFinishLimitNs = 10 * kNsPerSecond;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void OnStop(int signal_number) {
  // A second Ctrl-C while the run finishes must not cut the file it writes.
  if (pending == 0) pending = signal_number;
}

}  // namespace

void HostSignals::Start() {
  if (started) return;
  started = true;
  for (int signal_number : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that could wait for ever (an open, a read) returns
    // with EINTR, so that a stop signal always ends the wait.
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away (| head) must not end a transfer half way: the
  // writes see EPIPE and the output is given up.
  ::signal(SIGPIPE, SIG_IGN);
}

int HostSignals::Pending() { return pending; }

void HostSignals::DieOf(int signal_number) {
  TerminalGuard::Restore();
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);
}

// A program that takes the break vector is told of the signal as a break and
// ends by itself, having finished what it holds; one that does not is ended
// here at once. Either way the process then dies of the signal.
void HostRun::TakeStopSignal(int signal_number) {
  if (stop_signal_ == 0) {
    stop_signal_ = signal_number;
    if (pc_->BreakVectorTaken()) {
      pc_->RaiseBreak();
      // Prompts on the way out pass at once.
      if (keyboard_ != nullptr) keyboard_->StopReading();
      stop_at_ns_ = MonotonicNs();
      return;
    }
  } else if (MonotonicNs() - stop_at_ns_ < kFinishLimitNs) {
    return;
  }
  EndByStopSignal();
}

void HostRun::EndByStopSignal() {
  ending_ = true;
  GiveBackTerminal(true);
  RunExitHooks(128 + stop_signal_);
  HostSignals::DieOf(stop_signal_);
}

}  // namespace machine
