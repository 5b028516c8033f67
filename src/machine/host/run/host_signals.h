// The signals that ask a run to stop (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT): the
// first is kept for the run to act on, so that it can finish what it holds;
// later ones are ignored while it does. A file size limit makes a write fail
// instead of ending the process, so the run can report it.
#pragma once

namespace machine {

class HostSignals {
 public:
  // Installs the handlers (once per process).
  static void Start();
  // The number of the first stop signal that arrived; 0 when none has.
  static int Pending();
  // Dies of the signal the way it would have without the handler, the
  // terminal's modes given back first.
  [[noreturn]] static void DieOf(int signal_number);
};

}  // namespace machine
