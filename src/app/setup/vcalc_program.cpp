/*
 * Runs a virtual calculator as a server of its own on a serial line. RunVcalc parses the options,
 * checks the fault plan and the action, takes the memory file, opens the tty or a new
 * pseudo-terminal, and hands them to a PtyServer whose Run result decides the exit code. A step
 * that fails prints a message and returns before the next, so a bad option never touches the
 * memory file. A stop signal reaches the server through a pipe; its log lines, complaints and
 * saves come back through callbacks.
 */
#include "app/setup/vcalc_program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/setup/calc_memory_file.h"
#include "machine/clock.h"
#include "machine/host/lines/link_tty.h"
#include "machine/host/run/host_usage.h"
#include "platform/exit_code.h"
#include "platform/visible_text.h"
#include "vcalc/fault_plan.h"
#include "vcalc/pty_server.h"
#include "vcalc/user_action.h"
#include "vcalc/virtual_ti86.h"

namespace app {
namespace {

// Shared by every failing return of RunVcalc; the usage text promises it as 255.
constexpr int kFailed = ExitStatus(ExitCode::kPortUnusable);

// Option names and the default memory file are repeated here by hand, so a change in Options or
// ParseOptions has to be made in this text as well.
constexpr char kUsage[] =
    "Usage: kavik-vcalc [--line PATH] [--memory FILE] [--fault PLAN] [--action ACTION]\n"
    "                   [--once]\n"
    "       kavik-vcalc --help | --version\n"
    "\n"
    "Serves a virtual TI-86 with a grey serial GraphLink cable on a new\n"
    "pseudo-terminal, whose name it prints first, for any link software to talk\n"
    "to; then one line for each exchange.\n"
    "\n"
    "  --line PATH      answer on the tty PATH instead (a serial port: 9600 baud, 8N1)\n"
    "  --memory FILE    the calculator's memory, a TI-86 group file (default\n"
    "                   kavik-vcalc.86g); made from the demo memory when missing and\n"
    "                   saved after every change\n"
    "  --fault PLAN     make the calculator misbehave: off, busy, notready,\n"
    "                   stop-after:N, bad-checksum:N, out-of-memory, machine-id:85,\n"
    "                   ack-length-zero, resend-whole-packet (several joined by commas)\n"
    "  --action ACTION  what the user at the calculator's keys does: send-backup,\n"
    "                   send:NAME,NAME... or send-all start a send from its LINK menu;\n"
    "                   refuse-backup refuses a backup the other side sends (without\n"
    "                   it, one is accepted)\n"
    "  --once           end after the first exchange that completes (a send from the\n"
    "                   LINK menu: after its last variable)\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "A send from the LINK menu starts a second after the other side's first byte\n"
    "(link software that checks first that the calculator is ready), or when Enter\n"
    "is pressed here (link software that only waits: start it first, then press\n"
    "Enter, as one would press the calculator's keys). Each Enter starts it again.\n"
    "\n"
    "It runs until SIGINT (Ctrl-C), SIGTERM or SIGHUP. Exit code 0, or 255 when\n"
    "an option, the line or the memory file cannot be used.\n";

// Empty text means the option was not given: ParseOptions refuses empty values, so an empty line
// can select a new pseudo-terminal.
struct Options {
  std::string line;
  std::string memory = "kavik-vcalc.86g";
  std::string fault;
  std::string action;
  bool once = false;
  bool help = false;
  bool version = false;
};

void Complain(const std::string& message) {
  // Paths and values are the user's text: shown, never obeyed.
  std::fprintf(stderr, "kavik-vcalc: %s\n", VisibleHostText(message).c_str());
}

void Say(const std::string& line) {
  std::printf("%s\n", VisibleHostText(line).c_str());
  // Flushed at once because stdout into a pipe or file is fully buffered, and a program waiting
  // there for the terminal's name would otherwise not see it.
  std::fflush(stdout);
}

// False, with the message, for an option it does not know or one without its
// value. Both "--memory FILE" and "--memory=FILE" are taken.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    bool has_value = false;
    // Splits at the first '=' only: "--memory=a=b.86g" gives arg "--memory" and value "a=b.86g".
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      value = std::string(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
      has_value = true;
    }
    // Stays null only on paths that leave this iteration, so the assignment at the end of the loop
    // has a target.
    std::string* target = nullptr;
    if (arg == "--line") {
      target = &options->line;
    } else if (arg == "--memory") {
      target = &options->memory;
    } else if (arg == "--fault") {
      target = &options->fault;
    } else if (arg == "--action") {
      target = &options->action;
    } else if (!has_value && arg == "--once") {
      // The switches require has_value to be false, so "--once=1" falls through to the
      // unknown-option error.
      options->once = true;
      continue;
    } else if (!has_value && (arg == "--help" || arg == "-h")) {
      options->help = true;
      continue;
    } else if (!has_value && arg == "--version") {
      options->version = true;
      continue;
    } else {
      *error = "unknown option " + std::string(argv[i]) + " (kavik-vcalc --help lists them)";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        *error = std::string(arg) + " needs a value (kavik-vcalc --help)";
        return false;
      }
      // Takes the next argument whatever it looks like and steps over it, so "--line --once" makes
      // "--once" the path and leaves the switch off.
      value = argv[++i];
    }
    if (value.empty()) {
      *error = std::string(arg) + " needs a value (kavik-vcalc --help)";
      return false;
    }
    *target = value;
  }
  return true;
}

// The self-pipe a stop signal writes to, which ends the server's wait.
int stop_pipe[2] = {-1, -1};

// Runs in signal context, so it does nothing but write, which is async-signal-safe; printing or
// saving here could deadlock or corrupt state the interrupted code was using.
void OnStopSignal(int) {
  const char byte = 0;
  // On a full pipe this fails without blocking, and the result can be ignored: the unread bytes
  // already keep the other end readable.
  [[maybe_unused]] const ssize_t put = ::write(stop_pipe[1], &byte, 1);
}

bool CatchStopSignals(std::string* error) {
  // Made before the handlers are installed, since a signal arriving earlier would write to
  // descriptor -1.
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot set up the stop signals: ") + std::strerror(errno);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // Writing to a closed pipe, such as stdout into a reader that has ended, then fails with EPIPE
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Reading the terminal from the background fails instead of stopping it.
  std::signal(SIGTTIN, SIG_IGN);
  return true;
}

// The host tty as the server uses it.
class TtyLine final : public vcalc::ServedLine {
 public:
  // Borrows the tty, so the LinkTty must outlive this object; RunVcalc declares it first.
  explicit TtyLine(machine::LinkTty& tty) : tty_(tty) {}
  int fd() const override { return tty_.fd(); }
  const std::string& name() const override { return tty_.name(); }
  std::int64_t byte_time_ns() const override { return tty_.byte_time_ns(); }
  long Read(std::uint8_t* buffer, std::size_t size, std::string* error) override {
    return tty_.Read(buffer, size, error);
  }
  int WriteByte(std::uint8_t value, std::string* error) override {
    return tty_.WriteByte(value, error);
  }
  void Drain() override { tty_.Drain(); }
  void DiscardUnread() override { tty_.DiscardUnread(); }

 private:
  machine::LinkTty& tty_;
};

}  // namespace

int RunVcalc(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    Complain(error);
    return kFailed;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(machine::HostVersionText("kavik-vcalc").c_str(), stdout);
    return 0;
  }
  const vcalc::FaultPlan plan = vcalc::FaultPlan::Parse(options.fault);
  if (!plan.ok()) {
    Complain("--fault " + options.fault + ": " + plan.error() + " (see kavik-vcalc --help)");
    return kFailed;
  }
  const vcalc::ParsedAction action = vcalc::ParseAction(options.action);
  if (!action.ok()) {
    Complain("--action " + options.action + ": " + action.error + " (see kavik-vcalc --help)");
    return kFailed;
  }
  machine::RealClock clock;
  vcalc::VirtualTi86 calc(clock);
  const std::unique_ptr<app::CalcMemoryFile> memory =
      app::CalcMemoryFile::Take(options.memory, &calc.memory(), &error);
  if (memory == nullptr) {
    Complain(error);
    return kFailed;
  }
  std::unique_ptr<machine::LinkTty> tty = options.line.empty()
                                              ? machine::LinkTty::OpenNewPty(&error)
                                              : machine::LinkTty::OpenLine(options.line, &error);
  // Handlers go in only once the line is open, so Ctrl-C during the wait for the memory lock still
  // has its default effect and ends the process.
  if (tty == nullptr || !CatchStopSignals(&error)) {
    Complain(error);
    return kFailed;
  }
  calc.set_fault(plan);
  calc.set_action(action.action);
  // A calculator that runs for days keeps no record of every byte.
  calc.wire_log().set_enabled(false);

  Say("kavik-vcalc: TI-86 on " + tty->name());
  TtyLine line(*tty);
  vcalc::PtyServer server(
      line, calc,
      {.once = options.once,
       .keys_fd = STDIN_FILENO,
       .stop_fd = stop_pipe[0],
       .log = [](std::string_view text) { Say(std::string(text)); },
       .complain = [](std::string_view text) { Complain(std::string(text)); },
       .save = [&memory](const vcalc::Memory& kept,
                         std::string* why) { return memory->Save(kept, why); }});
  // On return the locals are destroyed in reverse order: server, line, tty, then the memory file
  // with its lock, so the server goes before what it was given.
  return server.Run() ? 0 : kFailed;
}

}  // namespace app
