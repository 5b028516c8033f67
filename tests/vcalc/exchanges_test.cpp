// The calculator's side of every exchange, byte for byte both ways, driven
// through its two-wire end by a small PC end of the tests' own.
#include <gtest/gtest.h>

#include <memory>

#include "vcalc/real_number.h"
#include "vcalc/two_wire_pc.h"
#include "vcalc/virtual_ti86.h"

namespace {

using vcalc::Direction;
using vcalc_test::PacketHex;

constexpr std::int64_t kMs = 1'000'000;

std::vector<std::uint8_t> RealData(std::string_view text) {
  const vcalc::RealBytes real = *vcalc::EncodeReal(text);
  return {real.begin(), real.end()};
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { pc_.Write(3); }

  std::string Turns() const { return calc_.wire_log().Turns(); }
  vcalc::Memory& memory() { return calc_.memory(); }

  machine::VirtualClock clock_;
  vcalc::VirtualTi86 calc_{clock_};
  std::unique_ptr<machine::ParallelLines> lines_ = calc_.TwoWireEnd();
  vcalc_test::TwoWirePc pc_{clock_, *lines_};
};

TEST_F(ExchangeTest, ReadyCheck_IsAnsweredWithAck) {
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
  EXPECT_EQ(Turns(), "PC 06 68 00 00\nTI 86 56 00 00\n");
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, Directory_SendsFreeMemoryThenBlankPaddedHeadersThenEot) {
  memory().Store({"A", vcalc::kTypeReal, RealData("6.28318530718")});
  memory().Store({"xStat", vcalc::kTypeRealList, std::vector<std::uint8_t>(42, 1)});
  memory().SetFreeBytes(0x011234);

  ASSERT_TRUE(pc_.Send("06 A2 05 00 00 00 15 01 00 16 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 05 00");
  EXPECT_EQ(pc_.Receive(9), "86 15 03 00 01 34 12 47 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_EQ(
      pc_.Receive(18),
      PacketHex(0x86, 0x06, {0x0A, 0x00, 0x00, 0x01, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_EQ(
      pc_.Receive(18),
      PacketHex(0x86, 0x06, {0x2A, 0x00, 0x04, 0x05, 'x', 'S', 't', 'a', 't', ' ', ' ', ' '}));
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 92 00 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, Directory_OfAnEmptyCalculatorIsFreeMemoryAndEot) {
  memory().SetFreeBytes(0x018000);
  ASSERT_TRUE(pc_.Send("06 A2 05 00 00 00 15 01 00 16 00"));
  EXPECT_EQ(pc_.Receive(13), "86 56 05 00 86 15 03 00 01 00 80 81 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 92 00 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, VariableRequest_ForAbcSendsHeaderThenDataAfterCts) {
  const std::vector<std::uint8_t> data = RealData("6.28318530718");
  memory().Store({"ABC", vcalc::kTypeReal, data});

  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 0C 00");
  // The real header, short form: size, type, name length, name.
  EXPECT_EQ(pc_.Receive(13), "86 06 07 00 0A 00 00 03 41 42 43 D3 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  ASSERT_TRUE(pc_.Send("06 09 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
  EXPECT_EQ(pc_.Receive(16), "86 15 0A 00 00 00 FC 62 83 18 53 07 18 00 6B 02");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, VariableRequest_ForAMissingNameIsAnsweredWithExit) {
  memory().Store({"abc", vcalc::kTypeReal, RealData("1")});  // names are compared exactly
  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
  EXPECT_EQ(pc_.Receive(11), "86 56 0C 00 86 36 01 00 01 01 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_TRUE(calc_.Idle());
  EXPECT_EQ(calc_.wire_log().Hex(Direction::kToPc), "86 56 0C 00 86 36 01 00 01 01 00");
}

TEST_F(ExchangeTest, Send_OfARealNamedAbcIsStoredAndTakesItsRoom) {
  const std::vector<std::uint8_t> data = RealData("2.5");
  const std::uint32_t free_before = memory().FreeBytes();

  ASSERT_TRUE(pc_.Send("06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01"));
  pc_.Wait(100 * kMs);
  EXPECT_EQ(pc_.Receive(8), "86 56 0C 00 86 09 00 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  ASSERT_TRUE(pc_.Send(PacketHex(0x06, 0x15, data)));
  EXPECT_EQ(pc_.Receive(4), "86 56 0A 00");
  ASSERT_TRUE(pc_.Send("06 92 00 00"));
  EXPECT_TRUE(calc_.Idle());

  const vcalc::Variable* stored = memory().Find("ABC");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->type, vcalc::kTypeReal);
  EXPECT_EQ(stored->data, data);
  EXPECT_EQ(memory().FreeBytes(), free_before - vcalc::Memory::CostOf(3, 10));
  EXPECT_TRUE(memory().changed());
}

TEST_F(ExchangeTest, Send_ReplacingAVariableChangesFreeMemoryByTheDifference) {
  memory().Store({"ABC", vcalc::kTypeRealList, std::vector<std::uint8_t>(42, 7)});
  memory().Store({"Z", vcalc::kTypeReal, RealData("1")});
  const std::uint32_t free_before = memory().FreeBytes();

  ASSERT_TRUE(pc_.Send("06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01"));
  EXPECT_EQ(pc_.Receive(8), "86 56 0C 00 86 09 00 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  ASSERT_TRUE(pc_.Send(PacketHex(0x06, 0x15, RealData("3"))));
  EXPECT_EQ(pc_.Receive(4), "86 56 0A 00");
  ASSERT_TRUE(pc_.Send("06 92 00 00"));

  ASSERT_EQ(memory().variables().size(), 2u);
  EXPECT_EQ(memory().variables()[0].name, "ABC");
  EXPECT_EQ(memory().variables()[0].type, vcalc::kTypeReal);
  EXPECT_EQ(memory().FreeBytes(), free_before + 42 - 10);
}

TEST_F(ExchangeTest, Send_ThatDoesNotFitIsRefusedAsOutOfMemory) {
  static const struct {
    const char* fault;
    std::uint32_t free_bytes;
  } kCases[] = {
      {"", vcalc::Memory::CostOf(3, 10) - 1},
      {"out-of-memory", 50'000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    calc_.wire_log().Clear();
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    memory().SetFreeBytes(c.free_bytes);
    ASSERT_TRUE(pc_.Send("06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01"));
    EXPECT_EQ(pc_.Receive(11), "86 56 0C 00 86 36 01 00 03 03 00");
    ASSERT_TRUE(pc_.Send("06 56 00 00"));
    EXPECT_TRUE(calc_.Idle());
    EXPECT_EQ(memory().Find("ABC"), nullptr);
    EXPECT_EQ(memory().FreeBytes(), c.free_bytes);
  }
}

TEST_F(ExchangeTest, Send_OfExactlyTheFreeRoomFits) {
  memory().SetFreeBytes(vcalc::Memory::CostOf(3, 10));
  ASSERT_TRUE(pc_.Send("06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01"));
  EXPECT_EQ(pc_.Receive(8), "86 56 0C 00 86 09 00 00");
}

TEST_F(ExchangeTest, Screen_SendsThe1024ScreenBytes) {
  for (std::size_t i = 0; i < vcalc::kScreenBytes; ++i) {
    memory().screen()[i] = static_cast<std::uint8_t>(i * 7);
  }
  ASSERT_TRUE(pc_.Send("06 6D 00 00"));
  EXPECT_EQ(pc_.Receive(8), "86 56 00 00 86 15 00 04");
  const std::vector<std::uint8_t> bytes = pc_.ReceiveBytes(1026);
  ASSERT_EQ(bytes.size(), 1026u);
  EXPECT_TRUE(std::equal(memory().screen().begin(), memory().screen().end(), bytes.begin()));
  std::uint16_t sum = 0;
  for (std::uint8_t b : memory().screen()) sum = static_cast<std::uint16_t>(sum + b);
  EXPECT_EQ(bytes[1024] | bytes[1025] << 8, sum);
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, PacketWithBadChecksumFromPc_IsAnsweredWithErrAndReread) {
  const std::vector<std::uint8_t> data = RealData("2.5");
  // The request to send with its checksum off by one, then the right one.
  ASSERT_TRUE(pc_.Send("06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 74 01"));
  EXPECT_EQ(pc_.Receive(4), "86 5A 00 00");
  ASSERT_TRUE(pc_.Send("0A 00 00 03 41 42 43 20 20 20 20 20 73 01"));
  EXPECT_EQ(pc_.Receive(8), "86 56 0C 00 86 09 00 00");
  ASSERT_TRUE(pc_.Send("06 56 00 00"));
  // The data packet twice wrong, then right: only the data bytes come again.
  std::string bad = PacketHex(0x06, 0x15, data);
  bad.back() = bad.back() == '0' ? '1' : '0';
  ASSERT_TRUE(pc_.Send(bad));
  EXPECT_EQ(pc_.Receive(4), "86 5A 00 00");
  ASSERT_TRUE(pc_.Send(bad.substr(12)));
  EXPECT_EQ(pc_.Receive(4), "86 5A 00 00");
  ASSERT_TRUE(pc_.Send(PacketHex(0x06, 0x15, data).substr(12)));
  EXPECT_EQ(pc_.Receive(4), "86 56 0A 00");
  ASSERT_TRUE(pc_.Send("06 92 00 00"));
  ASSERT_NE(memory().Find("ABC"), nullptr);
  EXPECT_EQ(memory().Find("ABC")->data, data);
}

TEST_F(ExchangeTest, ErrFromPc_MakesTheCalculatorSendDataAndChecksumAgain) {
  const std::vector<std::uint8_t> data = RealData("6.28318530718");
  memory().Store({"ABC", vcalc::kTypeReal, data});
  const std::string good = PacketHex(0x86, 0x15, data);
  std::string bad = good;
  bad.replace(bad.size() - 5, 2, "6C");  // checksum 6B 02 sent as 6C 02
  static const struct {
    const char* fault;
    std::string first;
    std::string again;
  } kCases[] = {
      {"bad-checksum:2", bad, good.substr(12)},
      {"bad-checksum:2,resend-whole-packet", bad, good},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
    EXPECT_EQ(pc_.Receive(4), "86 56 0C 00");
    EXPECT_EQ(pc_.Receive(13), "86 06 07 00 0A 00 00 03 41 42 43 D3 00");
    ASSERT_TRUE(pc_.Send("06 56 00 00 06 09 00 00"));
    EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
    EXPECT_EQ(pc_.Receive(16), c.first);
    ASSERT_TRUE(pc_.Send("06 5A 00 00"));
    EXPECT_EQ(pc_.Receive(c.again.size() / 3 + 1), c.again);
    ASSERT_TRUE(pc_.Send("06 56 00 00"));
    EXPECT_TRUE(calc_.Idle());
  }
}

TEST_F(ExchangeTest, BadChecksumAlways_GivesUpAfterItsResends) {
  memory().Store({"ABC", vcalc::kTypeReal, RealData("1")});
  ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse("bad-checksum:always")));
  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 0C 00");
  EXPECT_EQ(pc_.Receive(13), "86 06 07 00 0A 00 00 03 41 42 43 D4 00");
  for (int i = 0; i < vcalc::kMaxResends; ++i) {
    ASSERT_TRUE(pc_.Send("06 5A 00 00"));
    EXPECT_EQ(pc_.Receive(9), "0A 00 00 03 41 42 43 D4 00") << "resend " << i + 1;
  }
  ASSERT_TRUE(pc_.Send("06 5A 00 00"));
  EXPECT_EQ(pc_.Receive(1), "!");
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, FaultsThatChangeTheReplies) {
  static const struct {
    const char* fault;
    const char* request;
    const char* reply;
  } kCases[] = {
      {"notready", "06 68 00 00", "86 56 00 01"},
      {"machine-id:85", "06 68 00 00", "85 56 00 00"},
      {"ack-length-zero", "06 A2 0C 00 00 00 1E 01 51 00 00 00 00 00 00 00 70 00",
       "86 56 00 00 86 36 01 00 01 01 00"},
      {"", "06 A2 0C 00 00 00 1E 01 51 00 00 00 00 00 00 00 70 00",
       "86 56 0C 00 86 36 01 00 01 01 00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    ASSERT_TRUE(pc_.Send(c.request));
    const std::size_t count = (std::string_view(c.reply).size() + 1) / 3;
    EXPECT_EQ(pc_.Receive(count), c.reply);
  }
}

TEST_F(ExchangeTest, SilentCalculator_TakesNoBitAndTheLinesFollowThePc) {
  static const struct {
    const char* fault;
    vcalc::State state;
  } kCases[] = {
      {"off", vcalc::State::kHome},
      {"busy", vcalc::State::kHome},
      {"", vcalc::State::kOff},
      {"", vcalc::State::kBusy},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.fault) + " state " + std::to_string(static_cast<int>(c.state)));
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    calc_.set_state(c.state);
    calc_.wire_log().Clear();
    EXPECT_FALSE(pc_.SendByte(0x06));
    for (std::uint8_t data : {0, 1, 2, 3}) {
      pc_.Write(data);
      EXPECT_EQ(pc_.Status(), ((data & 1) << 5) | ((data & 2) << 3)) << "data " << int{data};
    }
    EXPECT_TRUE(calc_.wire_log().bytes().empty());
    calc_.set_state(vcalc::State::kHome);
  }
}

TEST_F(ExchangeTest, HeldLine_MakesEveryByteOfThePcTimeOut) {
  static const struct {
    const char* fault;
    std::uint8_t idle_status;
  } kCases[] = {
      {"stop-after:0:hold", 0x10},
      {"stop-after:0:hold1", 0x20},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    pc_.Write(3);
    EXPECT_EQ(pc_.Status(), c.idle_status);
    EXPECT_FALSE(pc_.SendByte(0x06));
    EXPECT_FALSE(pc_.SendByte(0x00));
    EXPECT_FALSE(pc_.ReceiveByte().has_value());
    EXPECT_EQ(pc_.Status(), c.idle_status);
  }
}

TEST_F(ExchangeTest, StopAfter_EndsTheLinkAtTheNthByteOrBitsIntoTheNext) {
  static const struct {
    const char* fault;
    const char* received;
    std::uint8_t status_after;
  } kCases[] = {
      {"stop-after:6", "86 56 !", 0x30},
      {"stop-after:6.3", "86 56 !", 0x30},
      {"stop-after:6:hold", "86 56 !", 0x10},
      {"stop-after:2", "!", 0x30},  // while the PC still sends
      {"stop-after:8", "86 56 00 00", 0x30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse(c.fault)));
    calc_.wire_log().Clear();
    pc_.Write(3);
    const bool sent = pc_.Send("06 68 00 00");
    EXPECT_EQ(sent ? pc_.Receive(4) : std::string("!"), c.received);
    EXPECT_EQ(pc_.Status(), c.status_after);
    const std::size_t moved = calc_.wire_log().bytes().size();
    EXPECT_EQ(static_cast<std::int64_t>(moved), calc_.fault().stop_after_bytes);
    EXPECT_TRUE(calc_.engine().stopped());
  }
}

TEST_F(ExchangeTest, StopAfterMidByte_LeavesTheByteHalfSent) {
  ASSERT_TRUE(calc_.set_fault(vcalc::FaultPlan::Parse("stop-after:4.3")));
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  // Three bits of 0x86 come; the fourth is never offered.
  EXPECT_FALSE(pc_.ReceiveByte().has_value());
  EXPECT_EQ(pc_.bits_received(), 3);
  EXPECT_EQ(calc_.wire_log().Hex(Direction::kToPc), "");
}

TEST_F(ExchangeTest, SilentPcMidExchange_CalculatorIsBackAtIdleAfterTwoSeconds) {
  memory().Store({"ABC", vcalc::kTypeReal, RealData("1")});
  // Waiting for the PC's ACK of its header.
  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
  EXPECT_EQ(pc_.Receive(17), "86 56 0C 00 86 06 07 00 0A 00 00 03 41 42 43 D3 00");
  pc_.Wait(1'900 * kMs);
  pc_.Status();
  EXPECT_FALSE(calc_.Idle());
  pc_.Wait(200 * kMs);
  pc_.Status();
  EXPECT_TRUE(calc_.Idle());
  // And it answers the next exchange as new.
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
}

TEST_F(ExchangeTest, SilentPcWhileCalculatorOffersABit_LinesAreReleasedAfterTwoSeconds) {
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  // The PC never reads the ACK: the calculator holds its first bit offered.
  EXPECT_EQ(pc_.Status(), 0x20);  // 0x86 starts with a 0: line 1 low
  pc_.Wait(1'990 * kMs);
  EXPECT_EQ(pc_.Status(), 0x20);
  pc_.Wait(20 * kMs);
  EXPECT_EQ(pc_.Status(), 0x30);
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, SilentPcMidPacket_PartialPacketIsDropped) {
  ASSERT_TRUE(pc_.Send("06 A2 0C"));
  EXPECT_FALSE(calc_.Idle());
  pc_.Wait(2'100 * kMs);
  pc_.Status();
  EXPECT_TRUE(calc_.Idle());
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
}

TEST_F(ExchangeTest, PcStartingANewRequestMidExchange_IsAnsweredAsNew) {
  memory().Store({"ABC", vcalc::kTypeReal, RealData("1")});
  ASSERT_TRUE(pc_.Send("06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00"));
  EXPECT_EQ(pc_.Receive(17), "86 56 0C 00 86 06 07 00 0A 00 00 03 41 42 43 D3 00");
  // Instead of ACK and CTS, a ready check.
  ASSERT_TRUE(pc_.Send("06 68 00 00"));
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(ExchangeTest, PacketsFromOtherMachinesAndStrayPacketsAreIgnored) {
  ASSERT_TRUE(pc_.Send("83 68 00 00"));  // not from a PC
  ASSERT_TRUE(pc_.Send("06 56 00 00"));  // a stray ACK at the home screen
  ASSERT_TRUE(pc_.Send("05 68 00 00"));  // an older PC link's ID is taken
  EXPECT_EQ(pc_.Receive(4), "86 56 00 00");
}

}  // namespace
