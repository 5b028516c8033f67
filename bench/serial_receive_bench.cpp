// The serial receive: the whole program receives a 10 KB variable from the
// virtual TI-86 over the GraphLink cable on COM2 at 9600 baud (the serial
// driver, the emulated 8250 and its interrupts all in the path). In virtual
// time the receive, from the PC's request to its last acknowledgement, is set
// against the wire time of every byte that crossed meanwhile; the file written
// shows whether a byte was lost. The benchmark's time is the run's CPU time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "machine/serial_line.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory.h"

namespace {

constexpr std::size_t kVariableSize = 10240;
constexpr int kComPort = 2;

void BM_SerialReceive(benchmark::State& state) {
  const vcalc::Variable big = bench::PatternVariable("BIG", vcalc::kTypeString, kVariableSize);
  const std::string expected = bench::SavedFileImage({big}, false);
  const std::int64_t char_ns = machine::CharTimeNs(machine::kFormat9600_8N1);
  std::int64_t receive_ns = 0;
  std::int64_t wire_ns = 0;
  std::int64_t lost = 0;
  std::int64_t err_replies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<bench::ProgramWithCalc>();
    run->pc().PlugSerial(kComPort, std::make_unique<vcalc::GraphLinkEnd>(run->calc().engine()));
    run->dir().Write("kavik-ti.ini", bench::IniWithPort("COM2"));
    run->calc().memory().Store(big);
    state.ResumeTiming();
    const int code = run->Run("r big.86g =BIG");
    state.PauseTiming();
    const auto& log = run->calc().wire_log().bytes();
    const bench::Exchange exchange = bench::FindReceive(log, kVariableSize);
    if (code != 0 || !exchange.found) {
      state.SkipWithError("the receive did not complete");
      break;
    }
    // A byte's time in the log is when its stop bit ended.
    receive_ns += log[exchange.last].at_ns - (log[exchange.first].at_ns - char_ns);
    wire_ns += static_cast<std::int64_t>(exchange.last - exchange.first + 1) * char_ns;
    lost += bench::BytesLost(expected, run->dir().Read("big.86g"));
    for (std::size_t i = exchange.first; i + 1 <= exchange.last; ++i) {
      const bool from_pc = log[i].direction == vcalc::Direction::kFromPc;
      if (from_pc && log[i].value == 0x06 && log[i + 1].value == 0x5A) ++err_replies;
    }
    run.reset();
    state.ResumeTiming();
  }
  const auto runs = static_cast<double>(state.iterations());
  if (runs == 0 || wire_ns == 0) return;
  state.counters["variable_bytes"] = kVariableSize;
  state.counters["receive_ms"] = static_cast<double>(receive_ns) / runs / 1e6;
  state.counters["wire_ms"] = static_cast<double>(wire_ns) / runs / 1e6;
  state.counters["data_wire_ms"] = static_cast<double>(kVariableSize * char_ns) / 1e6;
  state.counters["ratio_to_wire"] = static_cast<double>(receive_ns) / static_cast<double>(wire_ns);
  state.counters["bytes_lost"] = static_cast<double>(lost);
  state.counters["err_replies"] = static_cast<double>(err_replies);
}
BENCHMARK(BM_SerialReceive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
