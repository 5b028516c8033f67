// The serial send: the whole program sends a 10 KB variable from a saved file
// to the virtual TI-86 over the GraphLink cable on COM2 at 9600 baud (the
// serial driver, the emulated 8250 and its interrupts all in the path). In
// virtual time the send, from the PC's request to send to the calculator's
// last acknowledgement, is set against the wire time of every byte that
// crossed meanwhile; the calculator's copy shows whether a byte was lost. The
// benchmark's time is the run's CPU time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "machine/serial_line.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory.h"

namespace {

constexpr std::size_t kVariableSize = 10240;
constexpr int kComPort = 2;

void BM_SerialSend(benchmark::State& state) {
  const vcalc::Variable big = bench::PatternVariable("BIG", vcalc::kTypeString, kVariableSize);
  const std::string expected(big.data.begin(), big.data.end());
  const std::string file = bench::SavedFileImage({big}, false);
  const std::int64_t char_ns = machine::CharTimeNs(machine::kFormat9600_8N1);
  std::int64_t send_ns = 0;
  std::int64_t wire_ns = 0;
  std::int64_t lost = 0;
  std::int64_t err_replies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<bench::ProgramWithCalc>();
    run->pc().PlugSerial(kComPort, std::make_unique<vcalc::GraphLinkEnd>(run->calc().engine()));
    run->dir().Write("kavik-ti.ini", bench::IniWithPort("COM2"));
    run->dir().Write("big.86g", file);
    state.ResumeTiming();
    const int code = run->Run("x big.86g =BIG");
    state.PauseTiming();
    const vcalc::WireLog& log = run->calc().wire_log();
    const bench::Exchange exchange = bench::FindSend(log);
    if (code != 0 || !exchange.found) {
      state.SkipWithError("the send did not complete");
      break;
    }
    const auto& bytes = log.bytes();
    // A byte's time in the log is when its stop bit ended.
    send_ns += bytes[exchange.last].at_ns - (bytes[exchange.first].at_ns - char_ns);
    wire_ns += static_cast<std::int64_t>(exchange.last - exchange.first + 1) * char_ns;
    const vcalc::Variable* copy = run->calc().memory().Find("BIG");
    const std::string got = copy != nullptr && copy->type == big.type
                                ? std::string(copy->data.begin(), copy->data.end())
                                : std::string();
    lost += bench::BytesLost(expected, got);
    for (std::size_t i = exchange.first; i + 1 <= exchange.last; ++i) {
      const bool to_pc = bytes[i].direction == vcalc::Direction::kToPc;
      if (to_pc && bytes[i].value == 0x86 && bytes[i + 1].value == 0x5A) ++err_replies;
    }
    run.reset();
    state.ResumeTiming();
  }
  const auto runs = static_cast<double>(state.iterations());
  if (runs == 0 || wire_ns == 0) return;
  state.counters["variable_bytes"] = kVariableSize;
  state.counters["send_ms"] = static_cast<double>(send_ns) / runs / 1e6;
  state.counters["wire_ms"] = static_cast<double>(wire_ns) / runs / 1e6;
  state.counters["data_wire_ms"] = static_cast<double>(kVariableSize * char_ns) / 1e6;
  state.counters["ratio_to_wire"] = static_cast<double>(send_ns) / static_cast<double>(wire_ns);
  state.counters["bytes_lost"] = static_cast<double>(lost);
  state.counters["err_replies"] = static_cast<double>(err_replies);
}
BENCHMARK(BM_SerialSend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
