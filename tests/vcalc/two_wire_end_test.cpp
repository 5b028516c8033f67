// The calculator's bit engine on the two wires: which line it pulls for which
// bit, when it answers, how it gives up, and that it works from an emulated
// PC's parallel port and under the host's real clock.
#include "vcalc/two_wire_end.h"

#include <gtest/gtest.h>

#include <memory>

#include "machine/emulated_pc.h"
#include "vcalc/two_wire_pc.h"
#include "vcalc/virtual_ti86.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

class TwoWireEndTest : public ::testing::Test {
 protected:
  machine::VirtualClock clock_;
  vcalc::VirtualTi86 calc_{clock_};
  std::unique_ptr<machine::ParallelLines> lines_ = calc_.TwoWireEnd();
  vcalc_test::TwoWirePc pc_{clock_, *lines_};

  std::uint8_t Status() { return lines_->ReadStatus() & 0x30; }
};

TEST_F(TwoWireEndTest, CalculatorOffersEachBitOnItsLineLeastSignificantFirst) {
  pc_.Write(3);
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  // 0x86 = 1000 0110: bits 0, 1, 1, 0, 0, 0, 0, 1. A 1 pulls line 0 (status
  // 0x10 left), a 0 pulls line 1 (0x20 left).
  const std::uint8_t expected[] = {0x20, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20, 0x10};
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    const std::uint8_t offered = Status();
    EXPECT_EQ(offered, expected[bit]);
    // Acknowledge on the other line: the calculator releases its own.
    pc_.Write(offered == 0x10 ? 1 : 2);
    EXPECT_EQ(Status(), offered == 0x10 ? 0x20 : 0x10);
    pc_.Write(3);
  }
  EXPECT_EQ(calc_.wire_log().Hex(vcalc::Direction::kToPc), "86");
}

TEST_F(TwoWireEndTest, CalculatorAcknowledgesOnTheOtherLineAndReleasesAfterThePc) {
  pc_.Write(3);
  EXPECT_EQ(Status(), 0x30);
  pc_.Write(2);  // a 1 on line 0
  EXPECT_EQ(Status(), 0x00);
  pc_.Write(3);
  EXPECT_EQ(Status(), 0x30);
  pc_.Write(1);  // a 0 on line 1
  EXPECT_EQ(Status(), 0x00);
  pc_.Write(3);
  EXPECT_EQ(Status(), 0x30);
}

TEST_F(TwoWireEndTest, BothLinesLowIsNoBit) {
  // A parallel port starts with data 0; the calculator must not take it.
  pc_.Write(0);
  EXPECT_EQ(Status(), 0x00);
  pc_.Write(3);
  EXPECT_EQ(Status(), 0x30);
  EXPECT_TRUE(calc_.Idle());
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
}

TEST_F(TwoWireEndTest, EveryAnswerComesOneLatencyAfterTheChangeItAnswers) {
  constexpr std::int64_t kLatency = 30'000;
  calc_.set_latency_ns(kLatency);
  lines_->WriteData(3);
  lines_->WriteData(2);  // offer a 1
  clock_.AdvanceNs(kLatency - 1);
  EXPECT_EQ(Status(), 0x10);  // only the PC's line 0 low
  clock_.AdvanceNs(1);
  EXPECT_EQ(Status(), 0x00);  // the acknowledge on line 1
  lines_->WriteData(3);
  clock_.AdvanceNs(kLatency - 1);
  EXPECT_EQ(Status(), 0x20);  // acknowledge still held
  clock_.AdvanceNs(1);
  EXPECT_EQ(Status(), 0x30);
}

TEST_F(TwoWireEndTest, RealisticLatencyMovesAboutTwoKilobytesASecond) {
  calc_.set_latency_ns(vcalc::kRealisticLatencyNs);
  calc_.memory().Store({"BIG", vcalc::kTypeString, std::vector<std::uint8_t>(2000, 0x41)});
  pc_.Write(3);
  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 42 49 47 00 00 00 00 00 F3 00"));
  EXPECT_EQ(pc_.Receive(4 + 13).substr(0, 11), "86 56 0C 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00 06 09 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
  const std::int64_t start = clock_.NowNs();
  const std::vector<std::uint8_t> packet = pc_.ReceiveBytes(2006);
  ASSERT_EQ(packet.size(), 2006u);
  const std::int64_t per_byte_ns = (clock_.NowNs() - start) / 2006;
  EXPECT_GT(per_byte_ns, 400'000);
  EXPECT_LT(per_byte_ns, 600'000);
}

TEST_F(TwoWireEndTest, PcThatNeverReleasesItsBit_CalculatorDropsTheAcknowledgeAfterTwoSeconds) {
  pc_.Write(3);
  pc_.Write(2);
  EXPECT_EQ(Status(), 0x00);
  clock_.AdvanceNs(1'999 * kMs);
  EXPECT_EQ(Status(), 0x00);
  clock_.AdvanceNs(2 * kMs);
  EXPECT_EQ(Status(), 0x10);  // only the PC's own line now
  pc_.Write(3);
  EXPECT_TRUE(calc_.Idle());
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
}

TEST_F(TwoWireEndTest, StopAfterBitsWhileReceiving_AcknowledgesOnlyThoseBits) {
  ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse("stop-after:1.4")));
  pc_.Write(3);
  ASSERT_TRUE(pc_.SendByte(0x06));
  EXPECT_FALSE(pc_.SendByte(0x68));
  // Four bits of 0x68 (0, 0, 0, 1) were taken; the fifth has no answer.
  EXPECT_EQ(calc_.wire_log().Hex(), "06");
  EXPECT_TRUE(calc_.engine().stopped());
}

TEST(TwoWireEndOnPcTest, WorksFromAnEmulatedPcsParallelPort) {
  machine::EmulatedPc pc;
  vcalc::VirtualTi86 calc(pc.clock());
  pc.lpt(1).Plug(calc.TwoWireEnd());
  vcalc_test::TwoWirePc link([&pc](std::uint8_t v) { pc.PortOut(0x378, v); },
                             [&pc] { return pc.PortIn(0x379); },
                             [&pc] { return pc.clock().NowNs(); },
                             [&pc](std::int64_t ns) { pc.RunUntil(pc.clock().NowNs() + ns); });
  link.Write(3);
  ASSERT_TRUE(link.Send("06 68 00 00"));
  EXPECT_EQ(link.Receive(4), "86 56 00 00");
  const auto& bytes = calc.wire_log().bytes();
  ASSERT_EQ(bytes.size(), 8u);
  for (std::size_t i = 1; i < bytes.size(); ++i) EXPECT_GT(bytes[i].at_ns, bytes[i - 1].at_ns);
  EXPECT_LE(bytes.back().at_ns, pc.clock().NowNs());
}

TEST(TwoWireEndRealClockTest, AnswersUnderTheHostsClock) {
  for (std::int64_t latency : {std::int64_t{0}, vcalc::kRealisticLatencyNs}) {
    SCOPED_TRACE(latency);
    machine::RealClock clock;
    vcalc::VirtualTi86 calc(clock);
    calc.set_latency_ns(latency);
    std::unique_ptr<machine::ParallelLines> lines = calc.TwoWireEnd();
    vcalc_test::TwoWirePc link(
        [&lines](std::uint8_t v) { lines->WriteData(v); }, [&lines] { return lines->ReadStatus(); },
        [&clock] { return clock.NowNs(); },
        [&clock](std::int64_t ns) { clock.WaitUntilNs(clock.NowNs() + ns); });
    link.Write(3);
    ASSERT_TRUE(link.Send("06 68 00 00"));
    EXPECT_EQ(link.Receive(4), "86 56 00 00");
  }
}

}  // namespace

namespace {

// A PC that, when a read finds the lines as before, lets time jump to the
// change the cable end announces, against one that polls every microsecond:
// the announced time is never later than the change, so the jumps are as
// quick, and every byte is the same.
TEST(TwoWireEndAnnounceTest, JumpingToTheAnnouncedChangeIsAsQuickAsPolling) {
  constexpr std::int64_t kLatency = 30'000;
  struct Run {
    std::string received;
    std::int64_t took_ns = 0;
  };
  auto run = [&](bool jump) {
    machine::VirtualClock clock;
    vcalc::VirtualTi86 calc{clock};
    calc.set_latency_ns(kLatency);
    std::unique_ptr<machine::ParallelLines> lines = calc.TwoWireEnd();
    int last = -1;
    vcalc_test::TwoWirePc pc(
        [&](std::uint8_t v) {
          clock.Charge(1'000);
          last = -1;
          lines->WriteData(v);
        },
        [&] {
          clock.Charge(1'000);
          std::uint8_t s = lines->ReadStatus();
          if (jump && s == last) {
            const std::int64_t at = lines->NextStatusChangeNs(clock.NowNs());
            if (at > clock.NowNs()) clock.WaitUntilNs(at);
            s = lines->ReadStatus();
          }
          last = s;
          return s;
        },
        [&] { return clock.NowNs(); }, [&](std::int64_t ns) { clock.AdvanceNs(ns); });
    pc.Write(3);
    Run result;
    const std::int64_t start = clock.NowNs();
    EXPECT_TRUE(pc.Send("06 6D 00 00"));  // the screen: an ACK and 1 KB back
    result.received = pc.Receive(4 + 4 + 1024 + 2);
    result.took_ns = clock.NowNs() - start;
    return result;
  };
  const Run polled = run(false);
  const Run jumped = run(true);
  EXPECT_EQ(jumped.received, polled.received);
  EXPECT_LE(jumped.took_ns, polled.took_ns);
}

}  // namespace
