// The break (the host's Ctrl-C, SIGTERM or SIGHUP) in the middle of a
// transfer, on both cables: the run ends as on a link failure, at once, with
// the whole entries kept, and gives the break vector back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "port/break_key.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/user_action.h"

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

// Raises the break once `when` holds, looked at every millisecond.
class BreakWhen {
 public:
  BreakWhen(machine::EmulatedPc& pc, std::function<bool()> when) : pc_(pc), when_(std::move(when)) {
    Watch();
  }
  std::int64_t at_ns() const { return at_ns_; }

 private:
  void Watch() {
    pc_.events().Schedule(pc_.clock().NowNs() + kMs, [this] {
      if (!when_()) return Watch();
      at_ns_ = pc_.clock().NowNs();
      pc_.RaiseBreak();
    });
  }
  machine::EmulatedPc& pc_;
  std::function<bool()> when_;
  std::int64_t at_ns_ = -1;
};

vcalc::UserAction Action(const std::string& text) { return vcalc::ParseAction(text).action; }

// What every stopped run shares: exit 20, the message last, no wait after
// the break, the break vector given back.
void ExpectStoppedAtOnce(CalcRig& r, std::int64_t break_ns, const std::string& label) {
  ASSERT_GE(break_ns, 0) << label << ": the moment never came";
  EXPECT_LT(r.rig().pc().clock().NowNs() - break_ns, 100 * kMs)
      << label << ": the end does not wait on the link";
  const std::string console = r.Console();
  const std::string last = "\n  Linking interrupted\n";
  ASSERT_GE(console.size(), last.size()) << label;
  EXPECT_EQ(console.substr(console.size() - last.size()), last) << label << "\n" << console;
  EXPECT_EQ(r.rig().pc().GetInterruptVector(kBreakVector),
            machine::EmulatedPc::StandInHandler(kBreakVector))
      << label << ": the break vector is given back";
}

TEST(Break, BackupStoppedLeavesNoFileAndTheEarlierOneAsItWas) {
  // The wire after the ready check (8 bytes): the backup's header (15), its
  // ACK, CTS and ACK, then the system data (4096 and 6) and the user data.
  static const struct {
    const char* when;
    std::size_t after;  // wire bytes; 0: while the program waits for the user
  } kCases[] = {
      {"while waiting for the calculator", 0},
      {"in the system data", 1500},
      {"in the user data", 4150 + 1500},
  };
  for (const auto& c : kCases) {
    for (bool earlier : {false, true}) {
      const std::string label = std::string(c.when) + (earlier ? ", earlier file" : ", new file");
      CalcRig r(1);
      r.SetIni("LPT1");
      for (const vcalc::Variable& v : Variables()) r.memory().Store(v);
      if (earlier) r.rig().dir().Write("mine.86b", "earlier");
      r.calc().set_action(Action("send-backup"));
      const vcalc::WireLog& log = r.calc().wire_log();
      const std::size_t after = c.after;
      BreakWhen brk(r.rig().pc(), [&log, after] {
        return after == 0 ? log.bytes().size() >= 8 : log.bytes().size() >= after;
      });
      EXPECT_EQ(r.Run("b mine.86b"), 20) << label;
      ExpectStoppedAtOnce(r, brk.at_ns(), label);
      EXPECT_EQ(r.rig().dir().Exists("mine.86b"), earlier) << label;
      if (earlier) {
        EXPECT_EQ(r.rig().dir().Read("mine.86b"), "earlier") << label;
      }
      EXPECT_EQ(r.rig().dir().Beside("mine.86b"), std::vector<std::string>{}) << label;
    }
  }
}

TEST(Break, CalculatorStartedSendStoppedKeepsTheWholeVariables) {
  for (bool earlier : {false, true}) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Variables()) r.memory().Store(v);
    if (earlier) r.rig().dir().Write("sent.86g", SavedFile({Variables()[2]}, false));
    r.calc().set_action(Action("send:A,BIG,C"));
    // Well into BIG's data.
    BreakAfter brk(r.rig().pc(), r.calc().wire_log(), 1500);
    EXPECT_EQ(r.Run("b sent.86g"), 20) << earlier;
    ExpectStoppedAtOnce(r, brk.at_ns(), earlier ? "earlier file" : "new file");
    EXPECT_EQ(r.rig().dir().Read("sent.86g"), SavedFile({Variables()[0]}, false)) << earlier;
    EXPECT_EQ(r.rig().dir().Beside("sent.86g"), std::vector<std::string>{}) << earlier;
  }
}

TEST(Break, RestoreStoppedEndsAtOnceWithTheCalculatorUnchanged) {
  static const struct {
    const char* when;
    const char* text;         // the break once the transcript holds this
    std::size_t parts_bytes;  // and the wire has carried this many more bytes
  } kCases[] = {
      {"while the calculator's user confirms", "confirm the restore", 0},
      // After the CTS and its ACK.
      {"in the system data", "confirm the restore", 8 + 1500},
  };
  for (const auto& c : kCases) {
    // A calculator of its own each time: one left in the middle of a restore
    // is no partner for the next run.
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Variables()) r.memory().Store(v);
    r.calc().set_action(Action("send-backup"));
    ASSERT_EQ(r.Run("b mine.86b"), 0) << r.Console();
    const std::string backup = r.rig().dir().Read("mine.86b");
    r.calc().set_action({});
    r.memory().Remove("BIG");
    const vcalc::Memory changed = r.memory();
    const vcalc::WireLog& log = r.calc().wire_log();
    const testing_support::ProgramRig& rig = r.rig();
    std::size_t mark = 0;
    const std::string text = c.text;
    const std::size_t more = c.parts_bytes;
    BreakWhen brk(r.rig().pc(), [&, text, more] {
      if (mark == 0) {
        if (rig.transcript().find(text) == std::string::npos) return false;
        mark = log.bytes().size();
      }
      return log.bytes().size() >= mark + more;
    });
    EXPECT_EQ(r.Run("x mine.86b"), 20) << c.when;
    ExpectStoppedAtOnce(r, brk.at_ns(), c.when);
    EXPECT_TRUE(r.memory().SameVariables(changed)) << c.when;
    EXPECT_EQ(r.rig().dir().Read("mine.86b"), backup) << c.when;
  }
}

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
