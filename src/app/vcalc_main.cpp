// kavik-vcalc: the virtual TI-86 with a grey GraphLink cable, served on a new
// pseudo-terminal or an existing tty in real time, so any link software can
// talk to a TI-86 without owning one.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/host/lines/link_tty.h"
#include "platform/exit_code.h"
#include "platform/visible_text.h"
#include "vcalc/exchange.h"
#include "vcalc/fault_plan.h"
#include "vcalc/memory_file.h"
#include "vcalc/user_action.h"
#include "vcalc/virtual_ti86.h"

#ifndef KAVIK_VERSION
#define KAVIK_VERSION "unknown"
#endif

namespace {

constexpr int kFailed = ExitStatus(ExitCode::kPortUnusable);
// How long --once keeps the line after its exchange.
constexpr std::int64_t kLingerNs = 300 * machine::kNsPerMs;
// A character at 9600 baud, 8N1. The other side of a pseudo-terminal may read
// no faster than that (link software pacing itself, an emulated UART).
constexpr std::int64_t kSerialByteNs = 10 * machine::kNsPerSecond / 9600;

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

struct Options {
  std::string line;
  std::string memory = "kavik-vcalc.86g";
  std::string fault;
  std::string action;
  bool once = false;
  bool help = false;
  bool version = false;
};

volatile std::sig_atomic_t stop_signal = 0;

void OnStopSignal(int signal) { stop_signal = signal; }

void Complain(const std::string& message) {
  std::fprintf(stderr, "kavik-vcalc: %s\n", VisibleHostText(message).c_str());
}

void Say(const std::string& line) {
  std::printf("%s\n", VisibleHostText(line).c_str());
  std::fflush(stdout);
}

// False, with the message, for an option it does not know or one without its
// value. Both "--memory FILE" and "--memory=FILE" are taken.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    bool has_value = false;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      value = std::string(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
      has_value = true;
    }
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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The memory from its file, or the demo memory written to a new file; false
// with the message when the file cannot be read or written.
bool TakeMemory(const std::string& path, vcalc::Memory* memory, std::string* error) {
  *memory = vcalc::DemoMemory();
  if (::access(path.c_str(), F_OK) != 0) {
    if (vcalc::SaveMemory(path, *memory)) return true;
    *error = "cannot create the virtual TI-86's memory file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!vcalc::LoadMemory(path, memory)) {
    const int code = errno;
    *error =
        "cannot load the virtual TI-86's memory from " + path + ": " +
        (::access(path.c_str(), R_OK) != 0 ? std::strerror(code) : "not a valid TI-86 group file") +
        "; move it away to start again from the demo memory";
    return false;
  }
  // Saving writes a new file beside it and renames it over the old one.
  const std::string folder = FolderOf(path);
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) {
    *error = "cannot write the virtual TI-86's memory file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CatchStopSignals(sigset_t* while_waiting) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Reading the terminal from the background fails instead of stopping it.
  std::signal(SIGTTIN, SIG_IGN);
  // Blocked except while waiting for the line, so none is missed between a
  // check and the wait.
  ::sigprocmask(SIG_BLOCK, &stops, while_waiting);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(while_waiting, signal);
}

// The calculator on its line: bytes from the line go to the link engine as
// they arrive, its answers go back as fast as the line takes them.
class Server {
 public:
  Server(machine::LinkTty& line, vcalc::VirtualTi86& calc, std::string memory_path, bool once)
      : line_(line), calc_(calc), memory_path_(std::move(memory_path)), once_(once) {
    // Enter on standard input is the user pressing the keys of a send.
    keys_ = calc_.engine().action().Sends() ? STDIN_FILENO : -1;
    calc_.engine().set_observer([this](const vcalc::Exchange& exchange) {
      // A send the user started with nobody listening leaves no stale
      // header for link software that opens the line later; gone before the
      // line that reports it, so whoever reads that finds the line clean.
      const bool users_send = exchange.kind == vcalc::ExchangeKind::kBackup ||
                              exchange.kind == vcalc::ExchangeKind::kLinkSend;
      if (users_send && exchange.end == vcalc::ExchangeEnd::kBrokenOff) line_.DiscardUnread();
      Say(vcalc::DescribeExchange(exchange));
      if (exchange.end != vcalc::ExchangeEnd::kBrokenOff) completed_ = true;
    });
  }

  // The exit code once a signal, --once or a failure ends it.
  int Run(const sigset_t& while_waiting) {
    vcalc::LinkEngine& engine = calc_.engine();
    for (;;) {
      if (stop_signal != 0) break;
      const std::int64_t now = Now();
      if (Done() && !engine.HasOutput()) {
        // The other side may still be busy with the line: closing a
        // pseudo-terminal hangs it up under its feet.
        if (linger_until_ns_ < 0) linger_until_ns_ = now + kLingerNs;
        if (now >= linger_until_ns_) break;
      }
      engine.Poll(now);
      if (!Flush(now)) return kFailed;
      if (Stalled() && now - stalled_since_ns_ >= vcalc::kCalcTimeoutNs) {
        engine.OutputFailed(now);
      }
      pollfd watch[2] = {{line_.fd(), POLLIN, 0}, {keys_, POLLIN, 0}};
      if (Stalled()) watch[0].events |= POLLOUT;
      timespec wait{};
      const timespec* timeout = WaitFor(now, &wait);
      const int ready = ::ppoll(watch, 2, timeout, &while_waiting);
      if (ready < 0 && errno != EINTR) {
        Complain("cannot wait for " + line_.name() + ": " + std::strerror(errno));
        return kFailed;
      }
      if (ready <= 0) continue;
      if (watch[1].revents != 0) ReadKeys();
      if ((watch[0].revents & POLLIN) != 0 && !ReadLine()) return kFailed;
      if ((watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
          (watch[0].revents & POLLIN) == 0) {
        Complain(line_.name() + " was hung up or closed");
        return kFailed;
      }
    }
    line_.Drain();
    return SaveIfChanged() ? 0 : kFailed;
  }

 private:
  std::int64_t Now() const { return calc_.clock().NowNs(); }
  // --once: an exchange completed, and nothing more of the transfer it
  // belongs to is under way (a send from the LINK menu has several).
  bool Done() const { return once_ && completed_ && calc_.engine().Idle(); }
  // Output waits for a line that takes no more for now (a stopped calculator
  // keeps its unsent bytes to itself).
  bool Stalled() const { return calc_.engine().HasOutput() && !calc_.engine().Silent(); }

  // The time until the engine's own time-out or the end of a stalled write.
  const timespec* WaitFor(std::int64_t now, timespec* wait) const {
    std::int64_t until = calc_.engine().DeadlineNs();
    if (linger_until_ns_ >= 0) until = std::min(until, linger_until_ns_);
    if (Stalled()) until = std::min(until, stalled_since_ns_ + vcalc::kCalcTimeoutNs);
    if (until == vcalc::kNoDeadline) return nullptr;
    const std::int64_t left = std::max<std::int64_t>(until - now, 0) + machine::kNsPerMs;
    wait->tv_sec = static_cast<time_t>(left / machine::kNsPerSecond);
    wait->tv_nsec = static_cast<long>(left % machine::kNsPerSecond);
    return wait;
  }

  // Characters cross whole: a stop planned inside a byte happens before it.
  void StopWithinByte() {
    if (calc_.engine().BitsBeforeStop() >= 0) calc_.engine().StopNow();
  }

  // Each Enter starts the user's send again; the end of the input, or input
  // that cannot be read (a job in the background), ends the watch.
  void ReadKeys() {
    char buffer[64];
    const ssize_t got = ::read(keys_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) {
      keys_ = -1;
      return;
    }
    if (std::find(buffer, buffer + got, '\n') == buffer + got) return;
    vcalc::LinkEngine& engine = calc_.engine();
    engine.set_action(engine.action());
    engine.StartActionAt(Now());
  }

  bool ReadLine() {
    std::uint8_t buffer[256];
    std::string error;
    const long got = line_.Read(buffer, sizeof buffer, &error);
    if (got < 0) {
      Complain(error);
      return false;
    }
    vcalc::LinkEngine& engine = calc_.engine();
    for (long i = 0; i < got; ++i) {
      if (Done()) break;
      const std::int64_t now = Now();
      engine.Poll(now);
      StopWithinByte();
      if (engine.Silent()) continue;
      engine.ByteArrived(buffer[i], now);
      // Kept on disk before the calculator acknowledges what changed it: when
      // it cannot be kept, the other side hears nothing rather than an ACK.
      if (!SaveIfChanged() || !Flush(Now())) return false;
    }
    return true;
  }

  // Writes what the calculator has to say while the line takes it. Each
  // byte counts as moved when a serial wire would have carried it, so the
  // calculator's wait for an answer starts when a slow reader has the bytes.
  bool Flush(std::int64_t now) {
    vcalc::LinkEngine& engine = calc_.engine();
    if (!engine.HasOutput()) stalled_since_ns_ = now;
    while (engine.HasOutput()) {
      StopWithinByte();
      if (engine.Silent()) return true;
      std::string error;
      const int put = line_.WriteByte(engine.PeekOutput(), &error);
      if (put < 0) {
        Complain(error);
        return false;
      }
      if (put == 0) return true;
      wire_free_ns_ = std::max(wire_free_ns_, now) +
                      (line_.byte_time_ns() > 0 ? line_.byte_time_ns() : kSerialByteNs);
      engine.OutputTaken(wire_free_ns_);
      stalled_since_ns_ = now;
    }
    return true;
  }

  bool SaveIfChanged() {
    vcalc::Memory& memory = calc_.memory();
    if (!memory.changed()) return true;
    if (!vcalc::SaveMemory(memory_path_, memory)) {
      Complain("cannot save the virtual TI-86's memory to " + memory_path_ + ": " +
               std::strerror(errno));
      return false;
    }
    memory.clear_changed();
    return true;
  }

  machine::LinkTty& line_;
  vcalc::VirtualTi86& calc_;
  std::string memory_path_;
  bool once_;
  int keys_ = -1;  // standard input while it can start the user's send
  bool completed_ = false;
  std::int64_t wire_free_ns_ = 0;
  std::int64_t stalled_since_ns_ = 0;
  std::int64_t linger_until_ns_ = -1;
};

int Main(int argc, char** argv) {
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
    Say("kavik-vcalc " KAVIK_VERSION);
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
  vcalc::Memory memory;
  if (!TakeMemory(options.memory, &memory, &error)) {
    Complain(error);
    return kFailed;
  }
  std::unique_ptr<machine::LinkTty> line = options.line.empty()
                                               ? machine::LinkTty::OpenNewPty(&error)
                                               : machine::LinkTty::OpenLine(options.line, &error);
  if (line == nullptr) {
    Complain(error);
    return kFailed;
  }

  machine::RealClock clock;
  vcalc::VirtualTi86 calc(clock);
  calc.memory() = memory;
  calc.memory().clear_changed();
  calc.set_fault(plan);
  calc.set_action(action.action);
  // A calculator that runs for days keeps no record of every byte.
  calc.wire_log().set_enabled(false);

  sigset_t while_waiting;
  CatchStopSignals(&while_waiting);
  Say("kavik-vcalc: TI-86 on " + line->name());
  Server server(*line, calc, options.memory, options.once);
  return server.Run(while_waiting);
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
