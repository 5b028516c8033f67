// The break (the host's Ctrl-C, SIGTERM or SIGHUP) in the middle of a
// transfer, on both cables: the run ends as on a link failure, at once, with
// the whole entries kept, and gives the break vector back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "port/break_key.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

namespace scenario {
namespace {

constexpr std::int64_t kMs = machine::kNsPerMs;

std::vector<vcalc::Variable> Variables() {
  return {{"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41})},
          Sized("BIG", vcalc::kTypeProgram, 3000),
          {"C", vcalc::kTypeReal, Real(0xFC00, {0x27})}};
}

// Raises the break once the wire has carried `after` bytes; remembers when.
class BreakAfter {
 public:
  BreakAfter(machine::EmulatedPc& pc, const vcalc::WireLog& log, std::size_t after)
      : pc_(pc), log_(log), after_(after) {
    Watch();
  }
  std::int64_t at_ns() const { return at_ns_; }

 private:
  void Watch() {
    pc_.events().Schedule(pc_.clock().NowNs() + kMs, [this] {
      if (log_.bytes().size() < after_) return Watch();
      at_ns_ = pc_.clock().NowNs();
      pc_.RaiseBreak();
    });
  }
  machine::EmulatedPc& pc_;
  const vcalc::WireLog& log_;
  std::size_t after_;
  std::int64_t at_ns_ = -1;
};

TEST(Break, TransferStopsAtOnceKeepingTheWholeEntries) {
  static const struct {
    const char* port;
    const char* tail;
  } kCases[] = {
      {"LPT1", "r out.86g"},
      {"LPT1", "x send.86g"},
      {"COM1", "r out.86g"},
      {"COM1", "x send.86g"},
  };
  for (const auto& c : kCases) {
    const std::string label = std::string(c.tail) + " on " + c.port;
    const bool serial = std::string(c.port) == "COM1";
    if (serial && testing_support::kBuild32) continue;  // no serial driver
    CalcRig r(serial ? 0 : 1);
    if (serial) {
      r.rig().pc().PlugSerial(1, std::make_unique<vcalc::GraphLinkEnd>(r.calc().engine()));
    }
    r.SetIni(c.port);
    const bool receive = c.tail[0] == 'r';
    if (receive) {
      for (const vcalc::Variable& v : Variables()) r.memory().Store(v);
    } else {
      r.rig().dir().Write("send.86g", SavedFile(Variables(), false));
    }
    // Well into BIG, the second variable, either way.
    BreakAfter brk(r.rig().pc(), r.calc().wire_log(), 1500);
    EXPECT_EQ(r.Run(c.tail), 20) << label;
    ASSERT_GE(brk.at_ns(), 0) << label;
    EXPECT_LT(r.rig().pc().clock().NowNs() - brk.at_ns(), 100 * kMs)
        << label << ": the end does not wait on the link";
    const std::string console = r.Console();
    const std::string last = "\n  Linking interrupted\n";
    EXPECT_EQ(console.substr(console.size() - last.size()), last) << label;
    EXPECT_TRUE(BreakRequested) << label;
    EXPECT_EQ(r.rig().pc().GetInterruptVector(kBreakVector),
              machine::EmulatedPc::StandInHandler(kBreakVector))
        << label << ": the break vector is given back";
    if (receive) {
      EXPECT_EQ(r.rig().dir().Read("out.86g"), SavedFile({Variables()[0]}, false)) << label;
    } else {
      EXPECT_NE(r.memory().Find("A"), nullptr) << label;
      EXPECT_EQ(r.memory().Find("BIG"), nullptr) << label << ": nothing half sent";
      EXPECT_EQ(r.memory().Find("C"), nullptr) << label;
    }
  }
}

TEST(Break, ProgramWithoutAHandlerOfItsOwnIsNotToldOfIt) {
  machine::EmulatedPc pc;
  EXPECT_FALSE(pc.BreakVectorTaken());
  static int calls = 0;
  pc.SetInterruptVector(kBreakVector, [] { ++calls; });
  EXPECT_TRUE(pc.BreakVectorTaken());
  pc.DisableInterrupts();
  pc.RaiseBreak();
  pc.Step();
  EXPECT_EQ(calls, 0) << "not while interrupts are off";
  pc.EnableInterrupts();
  pc.Step();
  EXPECT_EQ(calls, 1) << "once per break";
}

}  // namespace
}  // namespace scenario
