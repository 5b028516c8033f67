// What waiting for the calculator costs: the built kavik-ti as a user runs it,
// a receive (`r big.86g =BIG`) and a send (`x big.86g =BIG`) of a 10 KB
// variable at the real pace on each kind of cable, with the CPU time of the
// program's own process (its rusage, through wait4) set against the wall time
// of the run. The cables:
//   serial_pty   COM1 on a pseudo-terminal, the calculator served at its far
//                end by this benchmark at 9600 baud (the GraphLink end)
//   virtual_com1 the in-process virtual TI-86 on COM1, VirtualPace=real
//   virtual_lpt1 the in-process virtual TI-86 on LPT1, VirtualPace=real
//   black_cable  the two-wire cable on a tty's modem lines (the modem-line
//                stand-in) with the calculator answering each edge after 30 us
//   ppdev        the two-wire cable on a host parallel port (the ppdev
//                stand-in on a regular file), the calculator answering each
//                edge after 30 us
// KAVIK_BENCH_PROGRAM and KAVIK_BENCH_STANDIN_DIR name another build's program
// and stand-ins, so that an older build can be measured the same way;
// KAVIK_BENCH_ANSWER_NS another answer time for the two-wire calculators.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/binary_run.h"
#include "host/pty_port_end.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory.h"
#include "vcalc/memory_file.h"

namespace {

constexpr std::size_t kVariableSize = 10240;
constexpr std::int64_t kRunTimeoutNs = 180'000'000'000;
constexpr std::int64_t kSerialByteNs = 10 * 1'000'000'000LL / 9600;
const std::string kAnswerLatencyNs = bench::SettingOr("KAVIK_BENCH_ANSWER_NS", "30000");

const std::string kProgram = bench::SettingOr("KAVIK_BENCH_PROGRAM", KAVIK_TI_BINARY);
const std::string kStandInDir = bench::SettingOr("KAVIK_BENCH_STANDIN_DIR", KAVIK_STANDIN_DIR);

struct Measured {
  int exit_code = -1;
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
  std::int64_t waits = 0;  // times the program gave up the CPU
};

std::int64_t CpuNs(const rusage& usage) {
  auto ns = [](const timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_usec * 1000LL;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Runs the program with nothing on its standard input, its output dropped;
// serve runs between looks at the child (it should wait a little itself).
Measured RunMeasured(const std::vector<std::string>& args, const std::string& dir,
                     const testing_support::EnvSettings& env, const std::function<void()>& serve,
                     const std::vector<int>& close_in_child = {}) {
  Measured measured;
  const std::int64_t started = bench::MonotonicNs();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd : close_in_child) ::close(fd);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    testing_support::ExecChild(kProgram, args, dir, env);
  }
  if (pid < 0) return measured;
  int status = 0;
  rusage usage{};
  for (;;) {
    serve();
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (bench::MonotonicNs() - started > kRunTimeoutNs) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      return measured;
    }
  }
  measured.wall_ns = bench::MonotonicNs() - started;
  measured.cpu_ns = CpuNs(usage);
  measured.waits = usage.ru_nvcsw;
  if (WIFEXITED(status)) measured.exit_code = WEXITSTATUS(status);
  return measured;
}

void Idle() { ::usleep(5'000); }

testing_support::EnvSettings QuietPorts() {
  testing_support::EnvSettings env;
  for (const char* port : {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"}) {
    env[std::string("KAVIK_") + port] = "none";
  }
  return env;
}

vcalc::Variable BigVariable() {
  return bench::PatternVariable("BIG", vcalc::kTypeString, kVariableSize);
}

vcalc::Memory MemoryWithBig() {
  vcalc::Memory memory = vcalc::DemoMemory();
  memory.Store(BigVariable());
  return memory;
}

enum class Way { kReceive, kSend };

std::vector<std::string> ArgsFor(Way way) {
  return {way == Way::kReceive ? "r" : "x", "big.86g", "=BIG"};
}

// The configuration on port, the calculator's memory file (with the variable
// for a receive) and the file to send.
void Prepare(const bench::ScratchDir& dir, const std::string& port, Way way) {
  dir.Write("kavik-ti.ini", bench::IniWithPort(port));
  vcalc::SaveMemory(dir.PathOf("calc.86g"),
                    way == Way::kReceive ? MemoryWithBig() : vcalc::DemoMemory());
  if (way == Way::kSend) dir.Write("big.86g", bench::SavedFileImage({BigVariable()}, false));
}

// A stand-in two-wire cable on LPT1, its calculator answering each edge late.
testing_support::EnvSettings StandInCable(const bench::ScratchDir& dir, const char* library,
                                          const std::string& lpt1) {
  testing_support::EnvSettings env = QuietPorts();
  env["KAVIK_LPT1"] = lpt1;
  env["LD_PRELOAD"] = kStandInDir + "/" + library;
  env["KAVIK_STANDIN_MEMORY"] = dir.PathOf("calc.86g");
  env["KAVIK_STANDIN_LATENCY_NS"] = kAnswerLatencyNs;
  return env;
}

// The calculator behind a pseudo-terminal, served here in real time.
class PtyCalculator {
 public:
  PtyCalculator() {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    slave_name_ = name;
    termios modes{};
    ::tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    ::tcsetattr(slave_, TCSANOW, &modes);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    port_end_ = std::make_unique<testing_support::PtyPortEnd>(master_);
    calc_ = std::make_unique<vcalc::VirtualTi86>(port_end_->clock());
    line_ = std::make_unique<vcalc::GraphLinkEnd>(calc_->engine());
    line_->Connect(port_end_.get());
    line_->SetModemControl(true, true);  // a pty has no modem lines to power it
  }
  ~PtyCalculator() {
    line_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  const std::string& slave_name() const { return slave_name_; }
  vcalc::VirtualTi86& calc() { return *calc_; }
  std::vector<int> fds() const { return {master_, slave_}; }

  // Waits up to a millisecond for the program's bytes; passes them on and
  // runs the calculator's due events.
  void Serve() {
    pollfd watch{master_, POLLIN, 0};
    const std::int64_t next = port_end_->events().NextDueNs();
    const std::int64_t left_ms = (next - port_end_->clock().NowNs()) / 1'000'000;
    ::poll(&watch, 1, static_cast<int>(std::clamp<std::int64_t>(left_ms, 0, 1)));
    std::uint8_t buffer[256];
    ssize_t got = 0;
    while ((got = ::read(master_, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        line_->TransmitChar(buffer[i], machine::kFormat9600_8N1);
        port_end_->events().RunDue(port_end_->clock().NowNs());
      }
    }
    port_end_->events().RunDue(port_end_->clock().NowNs());
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  std::unique_ptr<testing_support::PtyPortEnd> port_end_;
  std::unique_ptr<vcalc::VirtualTi86> calc_;
  std::unique_ptr<vcalc::GraphLinkEnd> line_;
};

void Report(benchmark::State& state, const Measured& run) {
  state.counters["variable_bytes"] = kVariableSize;
  state.counters["run_s"] = static_cast<double>(run.wall_ns) / 1e9;
  state.counters["cpu_s"] = static_cast<double>(run.cpu_ns) / 1e9;
  state.counters["waits"] = static_cast<double>(run.waits);
  state.counters["cpu_share_pct"] =
      run.wall_ns > 0 ? 100.0 * static_cast<double>(run.cpu_ns) / static_cast<double>(run.wall_ns)
                      : 0;
}

// A receive (send:0) and a send (send:1) on a cable, one run each.
void BothWays(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("send")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}

// The run's wall time as the iteration's, and its figures; false when the
// run failed.
bool Record(benchmark::State& state, const Measured& run, const char* what) {
  state.SetIterationTime(static_cast<double>(run.wall_ns) / 1e9);
  if (run.exit_code != 0) {
    state.SkipWithError(
        (std::string(what) + " did not complete, exit " + std::to_string(run.exit_code)).c_str());
    return false;
  }
  Report(state, run);
  return true;
}

void BM_CpuShareSerialPty(benchmark::State& state) {
  const Way way = state.range(0) == 0 ? Way::kReceive : Way::kSend;
  for (auto _ : state) {
    bench::ScratchDir dir;
    PtyCalculator calculator;
    if (!calculator.ok()) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    dir.Write("kavik-ti.ini", bench::IniWithPort("COM1"));
    if (way == Way::kReceive) {
      calculator.calc().memory() = MemoryWithBig();
    } else {
      dir.Write("big.86g", bench::SavedFileImage({BigVariable()}, false));
    }
    testing_support::EnvSettings env = QuietPorts();
    env["KAVIK_COM1"] = calculator.slave_name();
    const Measured run = RunMeasured(
        ArgsFor(way), dir.path(), env, [&] { calculator.Serve(); }, calculator.fds());
    if (!Record(state, run, "the serial run")) break;
    // The span of the exchange against the wire time of what crossed in it.
    const vcalc::WireLog& log = calculator.calc().wire_log();
    const bench::Exchange exchange = way == Way::kReceive
                                         ? bench::FindReceive(log.bytes(), kVariableSize)
                                         : bench::FindSend(log);
    if (exchange.found) {
      const auto& bytes = log.bytes();
      const std::int64_t span = bytes[exchange.last].at_ns - bytes[exchange.first].at_ns;
      const std::int64_t wire =
          static_cast<std::int64_t>(exchange.last - exchange.first) * kSerialByteNs;
      state.counters["ratio_to_wire"] = static_cast<double>(span) / static_cast<double>(wire);
    }
  }
}
BENCHMARK(BM_CpuShareSerialPty)->Apply(BothWays);

// The in-process virtual TI-86 on a port, at the real calculator's pace.
void BM_CpuShareVirtual(benchmark::State& state) {
  const Way way = state.range(1) == 0 ? Way::kReceive : Way::kSend;
  const std::string port = state.range(0) == 0 ? "COM1" : "LPT1";
  for (auto _ : state) {
    bench::ScratchDir dir;
    Prepare(dir, port, way);
    testing_support::EnvSettings env = QuietPorts();
    env["KAVIK_" + port] = "virtual";
    env["KAVIK_VIRTUALPACE"] = "real";
    env["KAVIK_VIRTUALMEMORY"] = dir.PathOf("calc.86g");
    const Measured run = RunMeasured(ArgsFor(way), dir.path(), env, Idle);
    if (!Record(state, run, "the virtual calculator's run")) break;
  }
}
BENCHMARK(BM_CpuShareVirtual)
    ->ArgNames({"lpt", "send"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The host's own two-wire lines: the black cable on a pseudo-terminal's modem
// lines, the calculator behind the modem-line stand-in.
void BM_CpuShareBlackCable(benchmark::State& state) {
  const Way way = state.range(0) == 0 ? Way::kReceive : Way::kSend;
  for (auto _ : state) {
    bench::ScratchDir dir;
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    Prepare(dir, "LPT1", way);
    testing_support::EnvSettings env =
        StandInCable(dir, "libkavik_modem_standin.so", std::string("blacklink:") + name);
    env["KAVIK_STANDIN_MODEM_TTY"] = name;
    const Measured run = RunMeasured(ArgsFor(way), dir.path(), env, Idle, {master, slave});
    ::close(master);
    ::close(slave);
    if (!Record(state, run, "the black cable's run")) break;
  }
}
BENCHMARK(BM_CpuShareBlackCable)->Apply(BothWays);

// The host's own parallel port: LPT1 through ppdev, the calculator behind the
// ppdev stand-in.
void BM_CpuSharePpdev(benchmark::State& state) {
  const Way way = state.range(0) == 0 ? Way::kReceive : Way::kSend;
  for (auto _ : state) {
    bench::ScratchDir dir;
    Prepare(dir, "LPT1", way);
    dir.Write("parport", "");
    testing_support::EnvSettings env =
        StandInCable(dir, "libkavik_ppdev_standin.so", dir.PathOf("parport"));
    env["KAVIK_STANDIN_PPDEV"] = "calculator";
    const Measured run = RunMeasured(ArgsFor(way), dir.path(), env, Idle);
    if (!Record(state, run, "the parallel port's run")) break;
  }
}
BENCHMARK(BM_CpuSharePpdev)->Apply(BothWays);

}  // namespace

BENCHMARK_MAIN();
