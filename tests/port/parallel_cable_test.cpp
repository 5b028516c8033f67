/*
 * Checks how the parallel cable is found, using loop-back plugs that feed the two data lines back
 * into the status port. LptProbe writes one value, waits and returns the line bits, and
 * DetectParallelCable is judged by its result, its screen text and the port globals it leaves. The
 * plugs stamp reads and writes with the emulated clock, so the probe's delay is measured in
 * machine time. The fixture's Boot must precede plugging, since it replaces the machine and its
 * ports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "port/link_port.h"
#include "port/two_wire_peer.h"

namespace {

constexpr std::uint16_t kLpt1 = 0x378;
constexpr std::uint16_t kLpt2 = 0x278;
constexpr std::uint16_t kLpt3 = 0x3BC;

// A loop-back plug that also records when it was written and read, and sets
// status bits that are not link lines.
class RecordingLoopback final : public machine::ParallelLines {
 public:
  // Keeps a reference, so the clock must outlive the plug. Here the machine provides the clock and
  // owns the plug.
  explicit RecordingLoopback(const machine::Clock& clock) : clock_(clock) {}
  void WriteData(std::uint8_t value) override {
    data_ = value;
    writes_.push_back({clock_.NowNs(), value});
  }
  std::uint8_t ReadStatus() override {
    reads_.push_back(clock_.NowNs());
    // Data bit 0 returns as status 0x20 and data bit 1 as 0x10, so writing 1 reads 0x20, 2 reads
    // 0x10 and 3 reads 0x30. The noise bits come on top, and a probe has to mask them out.
    return static_cast<std::uint8_t>(port_test::kNoiseBits | ((data_ & 1) << 5) |
                                     ((data_ & 2) << 3));
  }
  struct Write {
    std::int64_t at_ns;
    std::uint8_t value;
  };
  std::vector<Write> writes_;
  std::vector<std::int64_t> reads_;

 private:
  const machine::Clock& clock_;
  std::uint8_t data_ = 0;
};

class ParallelCableTest : public ::testing::Test {
 protected:
  ParallelCableTest() { Boot({kLpt1, kLpt2, kLpt3}); }
  ~ParallelCableTest() override { Shutdown(); }

  // The bases are stored after LinkPortStart, which would otherwise reset them to 0. A base of 0
  // stands for a port the BIOS does not know.
  void Boot(std::array<std::uint16_t, 3> bases) {
    Shutdown();
    machine::PcOptions options;
    options.lpt_bases = bases;
    pc_ = std::make_unique<machine::EmulatedPc>(options);
    InstallMachine(pc_.get());
    LinkPortStart();
    LptBase = {0, bases[0], bases[1], bases[2]};
  }
  void Shutdown() {
    if (!pc_) return;
    FreeTransferBuffer();
    InstallMachine(nullptr);
    pc_.reset();
  }

  std::unique_ptr<machine::EmulatedPc> pc_;
};

TEST_F(ParallelCableTest, DetectParallelCable_FindsTheLowestLoopedPort) {
  static const struct {
    const char* what;
    std::array<std::uint16_t, 3> bases;
    std::array<bool, 3> looped;  // LPT1..LPT3
    std::uint8_t result;
    std::uint16_t data_port;  // 0x1234: left as it was
    // Four marks a port, LPT3 first and LPT1 last, with a dot for a probe that matched. With LPT3
    // alone looped this gives "....", then "|||." twice. Scanning downwards lets the lowest looped
    // port win, and a port with base 0 gives "||||".
    const char* text;
  } kCases[] = {
      {"nothing plugged in",
       {kLpt1, kLpt2, kLpt3},
       {false, false, false},
       0,
       0x1234,
       "|||.|||.|||."},
      {"LPT1 and LPT2",
       {kLpt1, kLpt2, kLpt3},
       {true, true, false},
       1,
       kLpt1,
       "|||.........Port1???\n"},
      {"LPT3 only", {kLpt1, kLpt2, kLpt3}, {false, false, true}, 3, kLpt3, "....|||.|||."},
      {"all three", {kLpt1, kLpt2, kLpt3}, {true, true, true}, 1, kLpt1, "............Port1???\n"},
      {"LPT1 unknown to the BIOS",
       {0, kLpt2, kLpt3},
       {true, true, false},
       2,
       kLpt2,
       "|||.....||||"},
      {"no ports at all", {0, 0, 0}, {true, true, true}, 0, 0x1234, "||||||||||||"},
  };
  for (const auto& c : kCases) {
    Boot(c.bases);
    // A port without a BIOS base gets a plug at address 0, so that a write to
    // port 0 would show.
    RecordingLoopback* port0_plug = nullptr;
    for (int n = 1; n <= 3; ++n) {
      const std::uint16_t base = c.bases[static_cast<std::size_t>(n - 1)];
      // Ports without a base share address 0, so one plug there is enough even when all three
      // bases are 0.
      if (!c.looped[static_cast<std::size_t>(n - 1)] || (base == 0 && port0_plug != nullptr)) {
        continue;
      }
      auto plug = std::make_unique<RecordingLoopback>(pc_->clock());
      RecordingLoopback* raw = plug.get();
      (base != 0 ? pc_->lpt(n) : pc_->ParallelAt(0)).Plug(std::move(plug));
      raw->writes_.clear();
      if (base == 0) port0_plug = raw;
    }
    // Values no case uses as a port, so an unsuccessful search can be seen to leave both globals
    // alone. They differ by 1, so the StatusPort check holds for either outcome.
    DataPort = 0x1234;
    StatusPort = 0x1235;
    LinkPort link(0);
    EXPECT_EQ(link.DetectParallelCable(), c.result) << c.what;
    EXPECT_EQ(pc_->screen().transcript(), c.text) << c.what;
    EXPECT_EQ(DataPort, c.data_port) << c.what;
    EXPECT_EQ(StatusPort, c.data_port + 1) << c.what;
    EXPECT_NE(DataPort, 0) << c.what;
    if (port0_plug != nullptr) {
      EXPECT_TRUE(port0_plug->writes_.empty()) << c.what << ": port 0 was written";
      EXPECT_TRUE(port0_plug->reads_.empty()) << c.what << ": port 1 was read";
    }
  }
}

TEST_F(ParallelCableTest, LptProbe_WritesWaits56MsAndReturnsTheLineBits) {
  auto owned = std::make_unique<RecordingLoopback>(pc_->clock());
  RecordingLoopback* plug = owned.get();
  pc_->lpt(2).Plug(std::move(owned));
  plug->writes_.clear();
  static const struct {
    std::uint8_t value;
    std::uint8_t lines;
  } kCases[] = {{0, 0x00}, {1, 0x20}, {2, 0x10}, {3, 0x30}};
  for (const auto& c : kCases) {
    plug->writes_.clear();
    plug->reads_.clear();
    EXPECT_EQ(LptProbe(kLpt2, c.value), c.lines) << "value " << int{c.value};
    // Exactly one write and one read are required, so the times compared below belong to the same
    // probe.
    ASSERT_EQ(plug->writes_.size(), 1u);
    ASSERT_EQ(plug->reads_.size(), 1u);
    EXPECT_EQ(plug->writes_[0].value, c.value);
    EXPECT_GE(plug->reads_[0] - plug->writes_[0].at_ns, 56 * machine::kNsPerMs);
    EXPECT_LT(plug->reads_[0] - plug->writes_[0].at_ns, 57 * machine::kNsPerMs);
  }
}

}  // namespace
