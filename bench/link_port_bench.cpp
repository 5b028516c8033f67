// Bytes a second of CPU time that LinkPort::SendByte and LinkPort::ReceiveByte
// sustain over the two-wire cable against the virtual TI-86 at zero latency:
// the cost of the bit protocol and the emulated PC, not the calculator's pace.
// The bytes timed are the data of 64 KB variables sent and received whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/emulated_pc.h"
#include "platform/portio.h"
#include "port/link_port.h"
#include "port/packet_talk.h"
#include "vcalc/virtual_ti86.h"

namespace {

constexpr std::uint16_t kVariableSize = 65535;

class CalcOnLpt1 {
 public:
  CalcOnLpt1() : calc_(pc_.clock()) {
    InstallMachine(&pc_);
    LinkPortStart();
    DataPort = pc_.lpt(1).base();
    StatusPort = static_cast<std::uint16_t>(DataPort + 1);
    calc_.wire_log().set_enabled(false);
    pc_.lpt(1).Plug(calc_.TwoWireEnd());
    PortOut(DataPort, 3);
    link_ = std::make_unique<LinkPort>(0);
  }
  ~CalcOnLpt1() {
    link_.reset();
    pc_.lpt(1).Plug(nullptr);
    FreeTransferBuffer();
    InstallMachine(nullptr);
  }

  LinkPort& link() { return *link_; }
  vcalc::VirtualTi86& calc() { return calc_; }

  static void Require(bool ok, const char* step) {
    if (ok) return;
    std::fprintf(stderr, "link bench: %s failed\n", step);
    std::abort();
  }

 private:
  machine::EmulatedPc pc_;
  vcalc::VirtualTi86 calc_;
  std::unique_ptr<LinkPort> link_;
};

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
      if (started) {
        CalcOnLpt1::Require(port_test::FinishSendVariable(link, sum), "finishing a send");
      }
      rig.calc().memory().Clear();
      CalcOnLpt1::Require(
          port_test::BeginSendVariable(link, "BENCH", vcalc::kTypeProgram, kVariableSize),
          "starting a send");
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SendByte);

void BM_ReceiveByte(benchmark::State& state) {
  CalcOnLpt1 rig;
  LinkPort& link = rig.link();
  std::vector<std::uint8_t> data(kVariableSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  rig.calc().memory().Store({"BENCH", vcalc::kTypeProgram, data});
  std::size_t left = 0;
  bool started = false;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      if (started) {
        // The checksum, then our ACK ends the exchange.
        link.ReceiveByte();
        link.ReceiveByte();
        CalcOnLpt1::Require(link.TimedOut == 0 && port_test::FinishReceiveVariable(link),
                            "finishing a receive");
      }
      std::uint16_t size = 0;
      CalcOnLpt1::Require(
          port_test::BeginReceiveVariable(link, "BENCH", &size) && size == kVariableSize,
          "starting a receive");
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReceiveByte);

}  // namespace

BENCHMARK_MAIN();
