// The SilverLink at a real calculator's pace: the built kavik-ti on COM1 with
// the libusb-1.0 stand-in in place of the system's, the virtual TI-86 behind
// the cable taking and giving bytes at KAVIK_STANDIN_PACE a second each way.
// A receive (`r`) and a send (`x`) of a 10 KB variable. The stand-in's wire
// log times the exchange from its first byte to its last, in real time; that
// is set against the time the bytes that crossed meanwhile need at the
// calculator's pace. The received file and the calculator's copy show whether
// a byte was lost. The benchmark's time is the wall time of the whole run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/binary_run.h"
#include "vcalc/memory.h"
#include "vcalc/memory_file.h"
#include "vcalc/wire_log.h"

namespace {

constexpr std::size_t kVariableSize = 10240;
constexpr std::int64_t kPaceBytesPerSecond = 2000;
constexpr std::int64_t kByteNs = 1'000'000'000 / kPaceBytesPerSecond;
constexpr int kRunTimeoutMs = 120'000;

// Another build's program and stand-ins may be measured the same way.
const std::string kProgram = bench::SettingOr("KAVIK_BENCH_PROGRAM", KAVIK_TI_BINARY);
const std::string kStandInDir = bench::SettingOr("KAVIK_BENCH_STANDIN_DIR", KAVIK_STANDIN_DIR);

// CPU time of the children this process has waited for.
std::int64_t ChildrenCpuNs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto ns = [](const timeval& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_usec * 1000LL;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// The stand-in's wire log: "5120433 PC 06" a line.
vcalc::WireLog ReadWireLog(const std::string& path) {
  vcalc::WireLog log;
  std::ifstream in(path);
  long long at_ns = 0;
  std::string who;
  unsigned value = 0;
  while (in >> at_ns >> who >> std::hex >> value >> std::dec) {
    log.Record(who == "PC" ? vcalc::Direction::kFromPc : vcalc::Direction::kToPc,
               static_cast<std::uint8_t>(value), at_ns);
  }
  return log;
}

struct Transfer {
  std::int64_t span_ns = 0;
  std::int64_t pace_ns = 0;
  std::int64_t resent = 0;  // ERR packets, either side
};

// A byte from the PC is logged when its time at the calculator's pace is over,
// a byte to the PC when it starts on its way.
Transfer Measure(const vcalc::WireLog& log, const bench::Exchange& exchange) {
  const auto& bytes = log.bytes();
  const vcalc::WireByte& first = bytes[exchange.first];
  const vcalc::WireByte& last = bytes[exchange.last];
  const std::int64_t start =
      first.at_ns - (first.direction == vcalc::Direction::kFromPc ? kByteNs : 0);
  const std::int64_t end = last.at_ns + (last.direction == vcalc::Direction::kToPc ? kByteNs : 0);
  Transfer transfer;
  transfer.span_ns = end - start;
  transfer.pace_ns = static_cast<std::int64_t>(exchange.last - exchange.first + 1) * kByteNs;
  for (std::size_t i = exchange.first; i < exchange.last; ++i) {
    const bool from_pc = bytes[i].direction == vcalc::Direction::kFromPc;
    if (bytes[i].value == (from_pc ? 0x06 : 0x86) && bytes[i + 1].value == 0x5A &&
        bytes[i + 1].direction == bytes[i].direction) {
      ++transfer.resent;
    }
  }
  return transfer;
}

class SilverLinkRun {
 public:
  SilverLinkRun() { dir_.Write("kavik-ti.ini", bench::IniWithPort("COM1")); }
  const bench::ScratchDir& dir() const { return dir_; }

  bool SetCalcMemory(const vcalc::Memory& memory) const {
    return vcalc::SaveMemory(dir_.PathOf("calc.86g"), memory);
  }
  // The calculator's memory as the stand-in left it.
  vcalc::Memory CalcMemory() const {
    vcalc::Memory memory;
    vcalc::LoadMemory(dir_.PathOf("calc.86g"), &memory);
    return memory;
  }
  testing_support::BinaryResult Run(const std::vector<std::string>& args) {
    std::remove(dir_.PathOf("wire.log").c_str());
    testing_support::EnvSettings env = {
        {"LD_LIBRARY_PATH", kStandInDir},
        {"KAVIK_STANDIN_MEMORY", dir_.PathOf("calc.86g")},
        {"KAVIK_STANDIN_WIRE_LOG", dir_.PathOf("wire.log")},
        {"KAVIK_STANDIN_PACE", std::to_string(kPaceBytesPerSecond)},
        {"KAVIK_COM1", "silverlink"},
    };
    for (const char* port : {"LPT1", "LPT2", "LPT3", "COM2", "COM3", "COM4"}) {
      env[std::string("KAVIK_") + port] = "none";
    }
    const std::int64_t started = bench::MonotonicNs();
    const std::int64_t cpu_before = ChildrenCpuNs();
    testing_support::BinaryResult result =
        testing_support::RunBinary(kProgram, args, dir_.path(), env, kRunTimeoutMs);
    wall_ns_ = bench::MonotonicNs() - started;
    cpu_ns_ = ChildrenCpuNs() - cpu_before;
    return result;
  }
  std::int64_t wall_ns() const { return wall_ns_; }
  // The program's own CPU time (its rusage once waited for).
  std::int64_t cpu_ns() const { return cpu_ns_; }
  vcalc::WireLog WireLog() const { return ReadWireLog(dir_.PathOf("wire.log")); }

 private:
  bench::ScratchDir dir_;
  std::int64_t wall_ns_ = 0;
  std::int64_t cpu_ns_ = 0;
};

vcalc::Variable BigVariable() {
  return bench::PatternVariable("BIG", vcalc::kTypeString, kVariableSize);
}

std::string DataOf(const vcalc::Variable* variable, std::uint8_t type) {
  if (variable == nullptr || variable->type != type) return {};
  return {variable->data.begin(), variable->data.end()};
}

void Report(benchmark::State& state, const char* time_name, std::int64_t span_ns,
            std::int64_t pace_ns, std::int64_t lost, std::int64_t resent, std::int64_t wall_ns,
            std::int64_t cpu_ns) {
  const auto runs = static_cast<double>(state.iterations());
  if (runs == 0 || pace_ns == 0) return;
  state.counters["variable_bytes"] = kVariableSize;
  state.counters["pace_bytes_per_s"] = kPaceBytesPerSecond;
  state.counters[time_name] = static_cast<double>(span_ns) / runs / 1e6;
  state.counters["pace_ms"] = static_cast<double>(pace_ns) / runs / 1e6;
  state.counters["ratio_to_pace"] = static_cast<double>(span_ns) / static_cast<double>(pace_ns);
  state.counters["bytes_lost"] = static_cast<double>(lost);
  state.counters["err_replies"] = static_cast<double>(resent);
  state.counters["cpu_s"] = static_cast<double>(cpu_ns) / runs / 1e9;
  state.counters["cpu_share_pct"] =
      wall_ns > 0 ? 100.0 * static_cast<double>(cpu_ns) / static_cast<double>(wall_ns) : 0;
}

void BM_SilverLinkReceive(benchmark::State& state) {
  const vcalc::Variable big = BigVariable();
  vcalc::Memory memory = vcalc::DemoMemory();
  memory.Store(big);
  std::int64_t span_ns = 0;
  std::int64_t pace_ns = 0;
  std::int64_t lost = 0;
  std::int64_t resent = 0;
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
  for (auto _ : state) {
    SilverLinkRun run;
    if (!run.SetCalcMemory(memory)) {
      state.SkipWithError("cannot write the calculator's memory");
      break;
    }
    const testing_support::BinaryResult result = run.Run({"r", "big.86g", "=BIG"});
    state.SetIterationTime(static_cast<double>(run.wall_ns()) / 1e9);
    wall_ns += run.wall_ns();
    cpu_ns += run.cpu_ns();
    const vcalc::WireLog log = run.WireLog();
    const bench::Exchange exchange = bench::FindReceive(log.bytes(), kVariableSize);
    if (result.exit_code != 0 || !exchange.found) {
      state.SkipWithError(("the receive did not complete: " + result.err).c_str());
      break;
    }
    const Transfer transfer = Measure(log, exchange);
    span_ns += transfer.span_ns;
    pace_ns += transfer.pace_ns;
    resent += transfer.resent;
    vcalc::Memory file;
    const bool read = vcalc::LoadMemory(run.dir().PathOf("big.86g"), &file);
    lost += bench::BytesLost(DataOf(&big, big.type),
                             DataOf(read ? file.Find("BIG") : nullptr, big.type));
  }
  Report(state, "receive_ms", span_ns, pace_ns, lost, resent, wall_ns, cpu_ns);
}
BENCHMARK(BM_SilverLinkReceive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SilverLinkSend(benchmark::State& state) {
  const vcalc::Variable big = BigVariable();
  const std::string file = bench::SavedFileImage({big}, false);
  std::int64_t span_ns = 0;
  std::int64_t pace_ns = 0;
  std::int64_t lost = 0;
  std::int64_t resent = 0;
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
  for (auto _ : state) {
    SilverLinkRun run;
    if (!run.SetCalcMemory(vcalc::DemoMemory()) || !run.dir().Write("big.86g", file)) {
      state.SkipWithError("cannot write the files of the run");
      break;
    }
    const testing_support::BinaryResult result = run.Run({"x", "big.86g", "=BIG"});
    state.SetIterationTime(static_cast<double>(run.wall_ns()) / 1e9);
    wall_ns += run.wall_ns();
    cpu_ns += run.cpu_ns();
    const vcalc::WireLog log = run.WireLog();
    const bench::Exchange exchange = bench::FindSend(log);
    if (result.exit_code != 0 || !exchange.found) {
      state.SkipWithError(("the send did not complete: " + result.err).c_str());
      break;
    }
    const Transfer transfer = Measure(log, exchange);
    span_ns += transfer.span_ns;
    pace_ns += transfer.pace_ns;
    resent += transfer.resent;
    const vcalc::Memory after = run.CalcMemory();
    lost += bench::BytesLost(DataOf(&big, big.type), DataOf(after.Find("BIG"), big.type));
  }
  Report(state, "send_ms", span_ns, pace_ns, lost, resent, wall_ns, cpu_ns);
}
BENCHMARK(BM_SilverLinkSend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
