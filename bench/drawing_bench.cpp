// Drawing: the whole program receives a 64 KB variable from the virtual TI-86
// at the real calculator's pace on the two-wire cable, with the terminal view
// attached to the screen and drawn as the host program draws it (a frame at
// most every 30 ms, when something changed; the bytes written to /dev/null).
// Per variable, from the request to the last acknowledgement: the bytes sent
// to the terminal, the frames, and the CPU time of drawing them, as a share of
// the transfer's (virtual) duration. The benchmark's time is the run's CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "machine/host/console/terminal_view.h"
#include "vcalc/memory.h"
#include "vcalc/virtual_ti86.h"

namespace {

constexpr std::size_t kVariableSize = 65535;
// The host's frame period.
constexpr std::int64_t kFrameNs = 30 * machine::kNsPerMs;
constexpr int kTerminalRows = 25;
constexpr int kTerminalColumns = 80;

// The terminal view on a machine's screen, drawn from the machine's own
// event queue every frame period, each frame recorded.
class DrawnView {
 public:
  struct Frame {
    std::int64_t at_ns;
    std::int64_t cpu_ns;
    std::size_t bytes;
  };

  explicit DrawnView(machine::EmulatedPc& pc)
      : pc_(pc),
        null_fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
        view_(
            pc.screen(), [this](std::string_view bytes) { Write(bytes); }, kTerminalRows,
            kTerminalColumns) {
    pc_.screen().set_observer(&view_);
    view_.Begin();
    ScheduleTick();
  }
  ~DrawnView() {
    pc_.screen().set_observer(nullptr);
    if (null_fd_ >= 0) ::close(null_fd_);
  }
  DrawnView(const DrawnView&) = delete;
  DrawnView& operator=(const DrawnView&) = delete;

  void Finish() { view_.Finish(); }
  const std::vector<Frame>& frames() const { return frames_; }
  std::size_t total_bytes() const { return total_bytes_; }

 private:
  void ScheduleTick() {
    pc_.events().Schedule(pc_.clock().NowNs() + kFrameNs, [this] { Tick(); });
  }
  void Tick() {
    if (view_.dirty()) {
      const std::size_t before = total_bytes_;
      const std::int64_t start_ns = bench::ThreadCpuNs();
      view_.Draw();
      frames_.push_back(
          {pc_.clock().NowNs(), bench::ThreadCpuNs() - start_ns, total_bytes_ - before});
    }
    ScheduleTick();
  }
  void Write(std::string_view bytes) {
    total_bytes_ += bytes.size();
    while (!bytes.empty() && null_fd_ >= 0) {
      const ssize_t put = ::write(null_fd_, bytes.data(), bytes.size());
      if (put <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  machine::EmulatedPc& pc_;
  int null_fd_;
  machine::TerminalView view_;
  std::vector<Frame> frames_;
  std::size_t total_bytes_ = 0;
};

void BM_DrawingDuringReceive(benchmark::State& state) {
  const vcalc::Variable big = bench::PatternVariable("BIG", vcalc::kTypeProgram, kVariableSize);
  std::int64_t transfer_ns = 0;
  std::int64_t draw_cpu_ns = 0;
  std::int64_t frames = 0;
  std::int64_t bytes = 0;
  std::int64_t run_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<bench::ProgramWithCalc>();
    run->pc().lpt(1).Plug(run->calc().TwoWireEnd());
    run->calc().set_latency_ns(vcalc::kRealisticLatencyNs);
    run->calc().memory().Store(big);
    run->dir().Write("kavik-ti.ini", bench::IniWithPort("LPT1"));
    auto view = std::make_unique<DrawnView>(run->pc());
    state.ResumeTiming();
    const int code = run->Run("r big.86g =BIG");
    view->Finish();
    state.PauseTiming();
    const auto& log = run->calc().wire_log().bytes();
    const bench::Exchange exchange = bench::FindReceive(log, kVariableSize);
    if (code != 0 || !exchange.found ||
        bench::BytesLost(bench::SavedFileImage({big}, false), run->dir().Read("big.86g")) != 0) {
      state.SkipWithError("the receive did not complete");
      break;
    }
    const std::int64_t from_ns = log[exchange.first].at_ns;
    const std::int64_t to_ns = log[exchange.last].at_ns;
    transfer_ns += to_ns - from_ns;
    for (const DrawnView::Frame& frame : view->frames()) {
      if (frame.at_ns < from_ns || frame.at_ns > to_ns) continue;
      ++frames;
      draw_cpu_ns += frame.cpu_ns;
      bytes += static_cast<std::int64_t>(frame.bytes);
    }
    run_bytes += static_cast<std::int64_t>(view->total_bytes());
    view.reset();
    run.reset();
    state.ResumeTiming();
  }
  const auto runs = static_cast<double>(state.iterations());
  if (runs == 0 || transfer_ns == 0) return;
  const double transfer_s = static_cast<double>(transfer_ns) / runs / 1e9;
  state.counters["variable_bytes"] = kVariableSize;
  state.counters["transfer_s"] = transfer_s;
  state.counters["frames"] = static_cast<double>(frames) / runs;
  state.counters["terminal_bytes"] = static_cast<double>(bytes) / runs;
  state.counters["terminal_bytes_per_s"] = static_cast<double>(bytes) / runs / transfer_s;
  state.counters["run_terminal_bytes"] = static_cast<double>(run_bytes) / runs;
  state.counters["draw_cpu_ms"] = static_cast<double>(draw_cpu_ns) / runs / 1e6;
  state.counters["draw_share_pct"] =
      100.0 * static_cast<double>(draw_cpu_ns) / static_cast<double>(transfer_ns);
}
BENCHMARK(BM_DrawingDuringReceive)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
