// kavik-ti32 has no serial driver: the first serial step of a run writes its
// stub message (once, not at every step), no byte reaches a calculator on a
// COM port, and every exchange there ends with the link time-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/emulated_pc.h"
#include "machine/io_bus.h"
#include "machine/text_screen.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

static_assert(testing_support::kBuild32, "a suite of kavik_tests32 only");

namespace scenario {
namespace {

constexpr std::int64_t kMs = machine::kNsPerMs;
const std::string kStub = "32 bit version currently does not support the serial prot!";

// 3 and 2 in the calculator's layout: flags, exponent word, BCD digits.
const std::vector<std::uint8_t> kThree = {0x00, 0x00, 0xFC, 0x30, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kTwo = {0x00, 0x00, 0xFC, 0x20, 0, 0, 0, 0, 0, 0};

const std::string kSerialWarning =
    "Warning : Using Graphlink cable, support not fully tested! may cause problems.\n"
    "          please E-Mail me telling me if it worked, if it worked first time etc!\n"
    "          this is urgent as I do not own a GrpahLink cable.\n"
    "\n"
    "  Please press a key or wait 5 seconds\n";

// Each stub line as it is written, with the virtual time it came at.
class StubRecorder final : public machine::ScreenObserver {
 public:
  explicit StubRecorder(machine::EmulatedPc& pc) : pc_(pc) { pc_.screen().set_observer(this); }
  ~StubRecorder() override { pc_.screen().set_observer(nullptr); }
  StubRecorder(const StubRecorder&) = delete;
  StubRecorder& operator=(const StubRecorder&) = delete;

  void OnConsoleText(std::string_view text) override {
    if (text == kStub) at_ns.push_back(pc_.clock().NowNs());
  }

  std::vector<std::int64_t> at_ns;

 private:
  machine::EmulatedPc& pc_;
};

// Counts every access to an I/O range, in front of whatever is there.
class PortProbe final : public machine::IoDevice {
 public:
  std::uint8_t Read(std::uint16_t) override {
    ++accesses;
    return 0xFF;
  }
  void Write(std::uint16_t, std::uint8_t) override { ++accesses; }
  int accesses = 0;
};

// The calculator behind a GraphLink cable on COM n, with every UART and the
// interrupt controller's mask watched.
class StubRig {
 public:
  explicit StubRig(int com) : r_(0), stubs_(r_.rig().pc()) {
    machine::EmulatedPc& pc = r_.rig().pc();
    pc.PlugSerial(com, std::make_unique<vcalc::GraphLinkEnd>(r_.calc().engine()));
    for (std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) pc.bus().Claim(base, 8, &uarts_);
    pc.bus().Claim(0x21, 1, &pic_mask_);
  }
  CalcRig& r() { return r_; }
  const std::vector<std::int64_t>& stubs() const { return stubs_.at_ns; }

  // No UART was set up, no interrupt line unmasked, no vector taken, and no
  // byte reached the calculator.
  void ExpectNoSerialDriver(const std::string& label) {
    machine::EmulatedPc& pc = r_.rig().pc();
    EXPECT_EQ(uarts_.accesses, 0) << label;
    EXPECT_EQ(pic_mask_.accesses, 0) << label;
    for (std::uint8_t vector : {0x0B, 0x0C}) {
      EXPECT_EQ(pc.GetInterruptVector(vector), machine::EmulatedPc::StandInHandler(vector))
          << label;
    }
    EXPECT_TRUE(r_.calc().wire_log().bytes().empty()) << label;
  }

 private:
  // Before the rig, so that they outlive its machine.
  PortProbe uarts_;
  PortProbe pic_mask_;
  CalcRig r_;
  StubRecorder stubs_;
};

// The text lines of the console.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

TEST(Build32Serial, Com2WritesTheStubOnceAndEndsAsASilentReadyCheck) {
  // Every command that talks to the calculator opens the link first.
  static const struct {
    const char* tail;
    const char* heading;
    const char* not_written;
  } kCases[] = {
      {"d", "Getting Directory\n\n", ""},
      {"r out.86g =A", "", "out.86g"},
      {"x a.86g", "", ""},
      {"s shot.bmp", "Getting screen\n", "shot.bmp"},
  };
  for (const auto& c : kCases) {
    StubRig s(2);
    CalcRig& r = s.r();
    r.SetIni("COM2");
    r.Store({{"A", vcalc::kTypeReal, kThree}});
    r.rig().dir().Write("a.86g", SavedFile({{"B", vcalc::kTypeReal, kTwo}}, false));
    EXPECT_EQ(r.Run(c.tail), 20) << c.tail;

    // Once, when the link object is made; the ready check's steps are silent.
    EXPECT_EQ(s.stubs().size(), 1u) << c.tail;
    const std::string expected = std::string(c.heading) + "Using port COM2\n" + kSerialWarning +
                                 "Opening Port ." + kStub + "\n";
    EXPECT_EQ(r.Console(), expected + kDataTimeoutText) << c.tail;

    EXPECT_EQ(r.Ini(), IniWithPort("COM2")) << c.tail;
    if (*c.not_written != '\0') {
      EXPECT_FALSE(r.rig().dir().Exists(c.not_written)) << c.tail;
    }
    // The five-second wait, then one wait of 26 ticks.
    EXPECT_GE(r.rig().pc().clock().NowNs(), 5000 * kMs + 1420 * kMs) << c.tail;
    EXPECT_LT(r.rig().pc().clock().NowNs(), 5100 * kMs + 1500 * kMs) << c.tail;
    s.ExpectNoSerialDriver(c.tail);
  }
}

TEST(Build32Serial, DetectionProbesEachComPortWithOneStubLineAndFindsNoCable) {
  // The calculator waits on COM3, where kavik-ti would find it.
  StubRig s(3);
  CalcRig& r = s.r();
  r.SetIni("DETECT");
  EXPECT_EQ(r.Run("d"), 255);
  EXPECT_EQ(s.stubs().size(), 1u);
  // Each COM probe waits out one time-out: four of them, in turn.
  EXPECT_GE(r.rig().pc().clock().NowNs(), 4 * 1420 * kMs);

  const std::vector<std::string> expected = {"Getting Directory", "", "Detecting cable ....", kStub,
                                             // The four failed COM probes, then the loop-back
                                             // probes of the parallel ports.
                                             "....|||||||.|||.", "No Cable Detected!"};
  EXPECT_EQ(Lines(r.Console()), expected);
  EXPECT_EQ(r.Ini(), IniWithPort("DETECT")) << "nothing saved";
  s.ExpectNoSerialDriver("detection");
}

TEST(Build32Serial, ANewRunSaysItAgainAndReleasingSaysNothingMore) {
  StubRig s(2);
  CalcRig& r = s.r();
  r.SetIni("COM2");
  EXPECT_EQ(r.Run("d"), 20);
  const std::size_t before = r.rig().transcript().size();
  // The run leaves its object; destroying it is one more serial step.
  TheCalculator.reset();
  EXPECT_EQ(r.rig().transcript().substr(before), "");
  EXPECT_EQ(r.rig().transcript().find("port closed"), std::string::npos);
  EXPECT_EQ(r.Run("d"), 20);
  EXPECT_EQ(s.stubs().size(), 2u) << "once in each run";
  s.ExpectNoSerialDriver("release");
}

}  // namespace
}  // namespace scenario
