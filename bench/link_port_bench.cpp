// The link's own cost: CPU time per byte moved over the two-wire cable of the
// emulated parallel port against the virtual TI-86 at zero latency, so that
// nothing waits for the calculator's pace. Whole 64 KB variables go through
// Ti86Link::ReceiveVariableToFile and Ti86Link::SendVariable (the program's
// own path, file writes included), and single bytes through LinkPort. The
// time includes the emulated PC and the virtual calculator, so the program's
// own share is at most what is shown.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "calc/ti86_link.h"
#include "machine/emulated_pc.h"
#include "platform/portio.h"
#include "port/link_port.h"
#include "port/packet_talk.h"
#include "vcalc/virtual_ti86.h"

namespace {

constexpr std::uint16_t kVariableSize = 65535;

// One calculator object on LPT1 with the virtual TI-86 behind it, as the
// program has it after opening the link.
class CalcOnLpt1 {
 public:
  CalcOnLpt1() : pc_(Options(dir_)), calc_(pc_.clock()) {
    InstallMachine(&pc_);
    LinkPortStart();
    LptBase = {0, pc_.lpt(1).base(), 0, 0};
    DataPort = pc_.lpt(1).base();
    StatusPort = static_cast<std::uint16_t>(DataPort + 1);
    // The wire log belongs to the tests; the calculator keeps no record here.
    calc_.wire_log().set_enabled(false);
    pc_.lpt(1).Plug(calc_.TwoWireEnd());
    PortOut(DataPort, 3);
    link_ = std::make_unique<Ti86Link>(0);
  }
  ~CalcOnLpt1() {
    link_.reset();
    pc_.lpt(1).Plug(std::make_unique<machine::NoLines>());
    FreeTransferBuffer();
    InstallMachine(nullptr);
  }
  CalcOnLpt1(const CalcOnLpt1&) = delete;
  CalcOnLpt1& operator=(const CalcOnLpt1&) = delete;

  Ti86Link& link() { return *link_; }
  vcalc::VirtualTi86& calc() { return calc_; }
  bool ok() const { return dir_.ok(); }

 private:
  static machine::PcOptions Options(const bench::ScratchDir& dir) {
    machine::PcOptions options;
    options.base_dir = dir.path();
    return options;
  }

  bench::ScratchDir dir_;
  machine::EmulatedPc pc_;
  vcalc::VirtualTi86 calc_;
  std::unique_ptr<Ti86Link> link_;
};

void CountBytes(benchmark::State& state, std::int64_t bytes_per_iteration) {
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
  state.counters["bytes_per_iteration"] = static_cast<double>(bytes_per_iteration);
}

// A 64 KB program received into a saved file: request, header, CTS, the data
// packet and the entry written. Creating and finishing the file is not timed.
void BM_ReceiveVariableToFile(benchmark::State& state) {
  CalcOnLpt1 rig;
  Ti86Link& link = rig.link();
  rig.calc().memory().Store(bench::PatternVariable("BIG", vcalc::kTypeProgram, kVariableSize));
  link.ReadDirectory();
  if (!rig.ok() || link.TimedOut != 0 || link.CalcDirLast != 0 ||
      link.CalcDir[0].Size != kVariableSize) {
    state.SkipWithError("the directory did not list the variable");
    return;
  }
  const DirEntry entry = link.CalcDir[0];
  for (auto _ : state) {
    state.PauseTiming();
    link.FormatFlag = 0;
    link.CreateFile("bench.86g");
    state.ResumeTiming();
    link.ReceiveVariableToFile(entry);
    state.PauseTiming();
    const bool received = link.TimedOut == 0 && link.FileError == 0;
    link.FinishFile();
    state.ResumeTiming();
    if (!received || link.FileError != 0) {
      state.SkipWithError("the receive failed");
      break;
    }
  }
  CountBytes(state, kVariableSize);
}
BENCHMARK(BM_ReceiveVariableToFile)->Unit(benchmark::kMillisecond);

// A 64 KB program sent from TransferBuffer: the directory check, request to
// send, the calculator's replies, the data packet and EOT.
void BM_SendVariable(benchmark::State& state) {
  CalcOnLpt1 rig;
  Ti86Link& link = rig.link();
  for (std::size_t i = 0; i < kVariableSize; ++i)
    TransferBuffer[i] = static_cast<std::uint8_t>(i * 5 + 1);
  DirEntry header;
  header.Size = kVariableSize;
  header.TypeId = vcalc::kTypeProgram;
  header.Name = "BIG";
  header.NameLength = 3;
  for (auto _ : state) {
    state.PauseTiming();
    rig.calc().memory().Clear();
    link.Header = header;
    state.ResumeTiming();
    link.SendVariable();
    if (!rig.ok() || link.TimedOut != 0 || link.SendRefusal != 0) {
      state.SkipWithError("the send failed");
      break;
    }
  }
  const vcalc::Variable* sent = rig.calc().memory().Find("BIG");
  if (sent == nullptr || sent->data.size() != kVariableSize) {
    state.SkipWithError("the calculator did not store the variable");
  }
  CountBytes(state, kVariableSize);
}
BENCHMARK(BM_SendVariable)->Unit(benchmark::kMillisecond);

// LinkPort::SendByte alone, inside the data packet of a 64 KB send.
void BM_SendByte(benchmark::State& state) {
  CalcOnLpt1 rig;
  LinkPort& link = rig.link();
  std::uint16_t sum = 0;
  std::size_t left = 0;
  std::uint8_t value = 0;
  bool started = false;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      if (started && !port_test::FinishSendVariable(link, sum)) {
        state.SkipWithError("finishing a send failed");
        break;
      }
      rig.calc().memory().Clear();
      if (!port_test::BeginSendVariable(link, "BENCH", vcalc::kTypeProgram, kVariableSize)) {
        state.SkipWithError("starting a send failed");
        break;
      }
      started = true;
      sum = 0;
      left = kVariableSize;
      state.ResumeTiming();
    }
    link.SendByte(value);
    if (link.TimedOut != 0) {
      state.SkipWithError("SendByte timed out");
      break;
    }
    sum = static_cast<std::uint16_t>(sum + value);
    value = static_cast<std::uint8_t>(value * 5 + 1);
    --left;
  }
  CountBytes(state, 1);
}
BENCHMARK(BM_SendByte);

// LinkPort::ReceiveByte alone, inside the data packet of a 64 KB receive.
void BM_ReceiveByte(benchmark::State& state) {
  CalcOnLpt1 rig;
  LinkPort& link = rig.link();
  rig.calc().memory().Store(bench::PatternVariable("BENCH", vcalc::kTypeProgram, kVariableSize));
  std::size_t left = 0;
  bool started = false;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      if (started) {
        // The checksum, then our ACK ends the exchange.
        link.ReceiveByte();
        link.ReceiveByte();
        if (link.TimedOut != 0 || !port_test::FinishReceiveVariable(link)) {
          state.SkipWithError("finishing a receive failed");
          break;
        }
      }
      std::uint16_t size = 0;
      if (!port_test::BeginReceiveVariable(link, "BENCH", &size) || size != kVariableSize) {
        state.SkipWithError("starting a receive failed");
        break;
      }
      started = true;
      left = size;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(link.ReceiveByte());
    if (link.TimedOut != 0) {
      state.SkipWithError("ReceiveByte timed out");
      break;
    }
    --left;
  }
  CountBytes(state, 1);
}
BENCHMARK(BM_ReceiveByte);

}  // namespace

BENCHMARK_MAIN();
