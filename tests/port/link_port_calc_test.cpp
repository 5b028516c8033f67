// LinkPort against the virtual TI-86 on LPT1: the ready check, a foreign
// machine ID, and whole 64 KB variables each way at both paces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "platform/portio.h"
#include "port/link_port.h"
#include "port/packet_talk.h"
#include "vcalc/virtual_ti86.h"

namespace {

using vcalc::Direction;

// pc_ is declared before calc_ because calc_ is built on its clock. Members outlive the
// destructor's body, so the teardown there still works on a live machine.
class LinkPortCalcTest : public ::testing::Test {
 protected:
  LinkPortCalcTest() : calc_(pc_.clock()) {
    InstallMachine(&pc_);
    LinkPortStart();
    // LptBase is indexed by LPT number, so LPT1's base sits at index 1. LinkPortStart has to run
    // first because it resets these port variables to 0.
    LptBase = {0, pc_.lpt(1).base(), 0, 0};
    DataPort = pc_.lpt(1).base();
    StatusPort = static_cast<std::uint16_t>(DataPort + 1);
    pc_.lpt(1).Plug(calc_.TwoWireEnd());
    PortOut(DataPort, 3);
  }
  ~LinkPortCalcTest() override {
    // The calculator's end comes off the port while both still exist, and the machine is
    // uninstalled before pc_ is destroyed.
    pc_.lpt(1).Plug(nullptr);
    FreeTransferBuffer();
    InstallMachine(nullptr);
  }

  machine::EmulatedPc pc_;
  vcalc::VirtualTi86 calc_;
};

TEST_F(LinkPortCalcTest, ReadyCheck_IsAnsweredWithAnAckOfLengthZero) {
  LinkPort link(0);
  link.SendHeader(0x68);
  ASSERT_EQ(link.TimedOut, 0);
  // 0xEE differs from the expected lengths, so a length that was never written fails the checks
  // below.
  std::uint8_t lo = 0xEE;
  std::uint8_t hi = 0xEE;
  EXPECT_EQ(link.ReceiveHeader(&lo, &hi), 0x56);
  EXPECT_EQ(link.TimedOut, 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  // The PC sends its machine ID less 0x80, so 0x86 goes out as 06, while the calculator's reply
  // carries 86 unchanged.
  EXPECT_EQ(calc_.wire_log().Hex(Direction::kFromPc), "06 68 00 00");
  EXPECT_EQ(calc_.wire_log().Hex(Direction::kToPc), "86 56 00 00");
  EXPECT_EQ(pc_.lpt(1).data(), 3);
}

TEST_F(LinkPortCalcTest, ReadyCheck_ReplyWithAnotherMachineIdFailsAndReadsNothingMore) {
  ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse("machine-id:85")));
  LinkPort link(0);
  link.SendHeader(0x68);
  ASSERT_EQ(link.TimedOut, 0);
  std::uint8_t lo = 0xEE;
  std::uint8_t hi = 0xEE;
  link.ReceiveHeader(&lo, &hi);
  EXPECT_EQ(link.TimedOut, 1);
  EXPECT_EQ(lo, 0xEE);
  EXPECT_EQ(hi, 0xEE);
  // Give the calculator time to offer more: it must find no taker.
  pc_.RunUntil(pc_.clock().NowNs() + 100 * machine::kNsPerMs);
  PortIn(StatusPort);
  EXPECT_EQ(calc_.wire_log().Hex(Direction::kToPc), "85");
}

// A linear congruential generator modulo 2^32 with a fixed seed, so each call gives the same
// bytes. Bits 23 to 30 are taken because the low bits of such a generator repeat after short
// periods.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 0x12345678;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 23);
  }
  return bytes;
}

TEST_F(LinkPortCalcTest, SixtyFourKilobytesCrossIntactEachWayAtBothPaces) {
  calc_.wire_log().set_enabled(false);
  const std::vector<std::uint8_t> data = Pattern(kTransferBufferSize);
  for (const std::int64_t latency_ns : {std::int64_t{0}, vcalc::kRealisticLatencyNs}) {
    const std::string where = "latency " + std::to_string(latency_ns) + " ns";
    // Without this, the copy stored in the first pass could satisfy the lookup in the second pass
    // even if nothing new was stored.
    calc_.memory().Clear();
    calc_.set_latency_ns(latency_ns);
    LinkPort link(0);

    ASSERT_TRUE(port_test::BeginSendVariable(link, "BIG", vcalc::kTypeProgram,
                                             static_cast<std::uint16_t>(data.size())))
        << where;
    ASSERT_TRUE(port_test::SendBytes(link, data)) << where;
    ASSERT_TRUE(port_test::FinishSendVariable(link, port_test::Checksum(data))) << where;
    const vcalc::Variable* stored = calc_.memory().Find("BIG");
    ASSERT_NE(stored, nullptr) << where;
    EXPECT_TRUE(stored->data == data) << where;

    std::uint16_t size = 0;
    ASSERT_TRUE(port_test::BeginReceiveVariable(link, "BIG", &size)) << where;
    ASSERT_EQ(size, data.size()) << where;
    std::vector<std::uint8_t> received;
    ASSERT_TRUE(port_test::ReceiveData(link, size, &received)) << where;
    ASSERT_TRUE(port_test::FinishReceiveVariable(link)) << where;
    EXPECT_TRUE(received == data) << where;
    EXPECT_EQ(pc_.lpt(1).data(), 3) << where;
  }
}

}  // namespace
