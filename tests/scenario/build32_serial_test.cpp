// kavik-ti32 has no serial driver: each serial step of the link only writes
// its stub message, no byte reaches a calculator on a COM port, and every
// exchange there ends with the link time-out.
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

// Each pass of a wait for a byte writes a console line, which costs the real
// PC far more than a tick read costs the emulated one; a millisecond per tick
// read keeps the lines of one 26-tick wait near what the PC writes (about
// 1,500, not a million). Nothing else on the serial steps takes time, so the
// time between two stub lines counts the tick reads between them.
machine::PcOptions SlowTickReads() {
  machine::PcOptions options;
  options.tick_cost_ns = kMs;
  return options;
}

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

// Each stub line as it is written: the tick reads since the one before, and
// whether it follows the "." of a failed detection probe.
struct StubLine {
  int tick_reads;
  bool after_dot;
};

class StubRecorder final : public machine::ScreenObserver {
 public:
  explicit StubRecorder(machine::EmulatedPc& pc) : pc_(pc) { pc_.screen().set_observer(this); }
  ~StubRecorder() override { pc_.screen().set_observer(nullptr); }
  StubRecorder(const StubRecorder&) = delete;
  StubRecorder& operator=(const StubRecorder&) = delete;

  void OnConsoleText(std::string_view text) override {
    if (text == kStub) {
      const std::int64_t now = pc_.clock().NowNs();
      const int ticks = lines.empty() ? -1 : static_cast<int>((now - last_ns_ + kMs / 2) / kMs);
      lines.push_back({ticks, last_text_ == "."});
      last_ns_ = now;
    }
    last_text_ = text;
  }

  std::vector<StubLine> lines;

 private:
  machine::EmulatedPc& pc_;
  std::int64_t last_ns_ = 0;
  std::string last_text_;
};

// The lines of one link object's ready check from lines[at] on: made (one
// line), the four bytes sent (one each, after the tick read that starts each
// byte), then one at each test for a reply (the first after the reply's
// start and one test, the others after one test each). Returns the tests.
int ExpectReadyCheckLines(const std::vector<StubLine>& lines, std::size_t* at,
                          const std::string& label) {
  EXPECT_LT(*at + 6, lines.size()) << label;
  if (*at + 6 >= lines.size()) return 0;
  for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(lines[*at + i].tick_reads, 1) << label << " send";
  EXPECT_EQ(lines[*at + 5].tick_reads, 2) << label << " first test";
  *at += 6;
  int tests = 1;
  while (*at < lines.size() && !lines[*at].after_dot && lines[*at].tick_reads == 1) {
    ++tests;
    ++*at;
  }
  // 26 ticks of about 55 ms, one millisecond per test.
  EXPECT_GE(tests, 1400) << label;
  EXPECT_LE(tests, 1500) << label;
  return tests;
}

// The calculator behind a GraphLink cable on COM n, with every UART and the
// interrupt controller's mask watched.
class StubRig {
 public:
  explicit StubRig(int com) : r_(0, SlowTickReads()), stubs_(r_.rig().pc()) {
    machine::EmulatedPc& pc = r_.rig().pc();
    pc.PlugSerial(com, std::make_unique<vcalc::GraphLinkEnd>(r_.calc().engine()));
    for (std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) pc.bus().Claim(base, 8, &uarts_);
    pc.bus().Claim(0x21, 1, &pic_mask_);
  }
  CalcRig& r() { return r_; }
  const std::vector<StubLine>& stubs() const { return stubs_.lines; }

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

TEST(Build32Serial, Com2WritesTheStubAtEachStepAndEndsAsASilentReadyCheck) {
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

    std::size_t at = 0;
    const int tests = ExpectReadyCheckLines(s.stubs(), &at, c.tail);
    EXPECT_EQ(at, s.stubs().size()) << c.tail << ": no serial step after the time-out";

    // On the console: the opening, the stub lines, the time-out screen.
    std::string expected =
        std::string(c.heading) + "Using port COM2\n" + kSerialWarning + "Opening Port .";
    for (int i = 0; i < 5 + tests; ++i) expected += kStub + "\n";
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

TEST(Build32Serial, DetectionProbesEachComPortWithItsStubLinesAndFindsNoCable) {
  // The calculator waits on COM3, where kavik-ti would find it.
  StubRig s(3);
  CalcRig& r = s.r();
  r.SetIni("DETECT");
  EXPECT_EQ(r.Run("d"), 255);

  // For each COM port: its object's ready check, then the "." of the failed
  // probe and the object's release, one tick read after the last test.
  std::size_t at = 0;
  std::vector<int> tests;
  for (int com = 1; com <= 4; ++com) {
    const std::string label = "COM" + std::to_string(com);
    tests.push_back(ExpectReadyCheckLines(s.stubs(), &at, label));
    ASSERT_LT(at, s.stubs().size()) << label;
    EXPECT_TRUE(s.stubs()[at].after_dot) << label;
    EXPECT_EQ(s.stubs()[at].tick_reads, 1) << label;
    ++at;
  }
  EXPECT_EQ(at, s.stubs().size());

  std::vector<std::string> expected = {"Getting Directory", "",
                                       "Detecting cable ...."};  // LPT1 to LPT3
  for (int com = 1; com <= 4; ++com) {
    for (int i = 0; i < 5 + tests[static_cast<std::size_t>(com - 1)]; ++i) {
      expected.push_back(kStub);
    }
    expected.push_back("." + kStub);
  }
  // Then the loop-back probes of the parallel ports.
  expected.push_back("|||||||.|||.");
  expected.push_back("No Cable Detected!");
  EXPECT_EQ(Lines(r.Console()), expected);
  EXPECT_EQ(r.Ini(), IniWithPort("DETECT")) << "nothing saved";
  s.ExpectNoSerialDriver("detection");
}

TEST(Build32Serial, ReleasingAComObjectWritesTheStubAndNoPortClosedLine) {
  StubRig s(2);
  CalcRig& r = s.r();
  r.SetIni("COM2");
  EXPECT_EQ(r.Run("d"), 20);
  const std::size_t before = r.rig().transcript().size();
  // The run leaves its object; destroying it is one more serial step.
  TheCalculator.reset();
  EXPECT_EQ(r.rig().transcript().substr(before), kStub + "\n");
  EXPECT_EQ(r.rig().transcript().find("port closed"), std::string::npos);
  s.ExpectNoSerialDriver("release");
}

}  // namespace
}  // namespace scenario
