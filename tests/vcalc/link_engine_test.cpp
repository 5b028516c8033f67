// The protocol engine at the byte level, driven as a byte-wise cable end
// (a serial end) drives it: bytes in, bytes out, time passing.
#include "vcalc/link_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "vcalc/engine_bytes.h"

namespace {

using vcalc_test::kByteNs;
using LinkEngineTest = vcalc_test::EngineBytesTest;

TEST_F(LinkEngineTest, ReadyCheckAndScreenOverBytes) {
  Send("06 68 00 00");
  EXPECT_EQ(Take(), "86 56 00 00");
  Send("06 6D 00 00");
  const std::string reply = Take();
  EXPECT_EQ(reply.substr(0, 23), "86 56 00 00 86 15 00 04");
  EXPECT_EQ(reply.size(), (8 + 1024 + 2) * 3 - 1);
  Send("06 56 00 00");
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(log_.Turns().substr(0, 15), "PC 06 68 00 00\n");
}

TEST_F(LinkEngineTest, WireLogHasEveryByteWithItsTime) {
  Send("06 68 00 00");
  Take();
  ASSERT_EQ(log_.bytes().size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(log_.bytes()[i].at_ns, static_cast<std::int64_t>(i + 1) * kByteNs);
    EXPECT_EQ(log_.bytes()[i].direction,
              i < 4 ? vcalc::Direction::kFromPc : vcalc::Direction::kToPc);
  }
}

TEST_F(LinkEngineTest, DeadlineIsTwoSecondsAfterTheLastByteWhileWaitingForThePc) {
  EXPECT_EQ(engine_.DeadlineNs(), vcalc::kNoDeadline);  // at the home screen
  Send("06 A2 0C");
  EXPECT_EQ(engine_.DeadlineNs(), now_ + vcalc::kCalcTimeoutNs);
  engine_.Poll(now_ + vcalc::kCalcTimeoutNs - 1);
  EXPECT_FALSE(engine_.Idle());
  engine_.Poll(now_ + vcalc::kCalcTimeoutNs);
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(engine_.DeadlineNs(), vcalc::kNoDeadline);
}

TEST_F(LinkEngineTest, NoDeadlineWhileItsOwnBytesWaitForTheEnd) {
  Send("06 68 00 00");
  EXPECT_TRUE(engine_.HasOutput());
  EXPECT_EQ(engine_.DeadlineNs(), vcalc::kNoDeadline);
}

TEST_F(LinkEngineTest, OutputFailedAbandonsTheExchange) {
  memory_.Store({"A", 0, std::vector<std::uint8_t>(10, 0)});
  Send("06 A2 0C 00 00 00 1E 01 41 00 00 00 00 00 00 00 60 00");
  ASSERT_TRUE(engine_.HasOutput());
  engine_.OutputFailed(now_);
  EXPECT_FALSE(engine_.HasOutput());
  EXPECT_TRUE(engine_.Idle());
}

TEST_F(LinkEngineTest, BytesFromThePcWhileOutputIsPendingStartOver) {
  Send("06 68 00 00");
  ASSERT_TRUE(engine_.HasOutput());
  Send("06 68 00 00");
  EXPECT_EQ(Take(), "86 56 00 00");
}

TEST_F(LinkEngineTest, StopAfterSilencesTheEngineAndReportsMidByteStops) {
  ASSERT_TRUE(engine_.set_fault(vcalc::FaultPlan::Parse("stop-after:5.2")));
  Send("06 68 00 00");
  EXPECT_EQ(engine_.BitsBeforeStop(), -1);
  engine_.OutputTaken(now_);
  EXPECT_EQ(engine_.BitsBeforeStop(), 2);
  EXPECT_FALSE(engine_.Silent());
  engine_.StopNow();
  EXPECT_TRUE(engine_.Silent());
  EXPECT_EQ(engine_.held_line(), -1);

  ASSERT_TRUE(engine_.set_fault(vcalc::FaultPlan::Parse("stop-after:4:hold1")));
  EXPECT_FALSE(engine_.Silent());
  Send("06 68 00 00");
  EXPECT_TRUE(engine_.Silent());
  EXPECT_EQ(engine_.held_line(), 1);
}

TEST_F(LinkEngineTest, BadPlanIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(engine_.set_fault(vcalc::FaultPlan::Parse("machine-id:85")));
  EXPECT_FALSE(engine_.set_fault(vcalc::FaultPlan::Parse("stop-after:x")));
  Send("06 68 00 00");
  EXPECT_EQ(Take(), "85 56 00 00");
}

TEST_F(LinkEngineTest, RequestToSendWithABadNameIsAnsweredWithExit) {
  using vcalc_test::PacketHex;
  const std::string kRequests[] = {
      PacketHex(0x06, 0xC9, {0x0A, 0, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}),  // no name
      PacketHex(0x06, 0xC9, {0x0A, 0, 0, 9, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}),  // too long
      PacketHex(0x06, 0xC9, {0x0A, 0, 0}),                                             // cut short
  };
  for (const std::string& request : kRequests) {
    SCOPED_TRACE(request);
    Send(request);
    EXPECT_TRUE(vcalc::HexMatches(Take(), "86 56 xx 00 86 36 01 00 01 01 00"));
    Send("06 56 00 00");
    EXPECT_TRUE(engine_.Idle());
    EXPECT_TRUE(memory_.variables().empty());
  }
}

TEST_F(LinkEngineTest, DataLongerThanAnnouncedThatNoLongerFitsIsRefused) {
  memory_.SetFreeBytes(vcalc::Memory::CostOf(1, 10));
  Send("06 C9 0C 00 0A 00 00 01 41 20 20 20 20 20 20 20 2C 01");
  EXPECT_EQ(Take(), "86 56 0C 00 86 09 00 00");
  Send("06 56 00 00");
  std::string data = "06 15 0B 00";
  for (int i = 0; i < 11; ++i) data += " 01";
  Send(data + " 0B 00");
  EXPECT_EQ(Take(), "86 36 01 00 03 03 00");
  EXPECT_EQ(memory_.Find("A"), nullptr);
}

}  // namespace

namespace {

// The user's send from the LINK menu, answered by link software that skips
// one variable or stops the rest.
TEST_F(LinkEngineTest, UserSendHonoursTheReceiversSkipAndExit) {
  memory_.Store({"A", vcalc::kTypeReal, std::vector<std::uint8_t>(10, 0)});
  memory_.Store({"B", vcalc::kTypeString, {1, 0, 'x'}});
  engine_.set_action(vcalc::ParseAction("send:A,B").action);
  // Without a byte from the PC the action waits for its time.
  engine_.StartActionAt(5 * kByteNs);
  engine_.Poll(now_);
  EXPECT_FALSE(engine_.HasOutput());
  now_ = 5 * kByteNs;
  engine_.Poll(now_);
  EXPECT_EQ(Take(), "86 06 05 00 0A 00 00 01 41 4C 00");
  Send("06 56 05 00 06 36 01 00 02 02 00");  // ACK, SKIP
  EXPECT_EQ(Take(), "86 56 01 00 86 06 05 00 03 00 0C 01 42 52 00");
  Send("06 56 05 00 06 09 00 00");  // ACK, CTS
  EXPECT_EQ(Take(), "86 56 00 00 86 15 03 00 01 00 78 79 00");
  Send("06 56 03 00");
  EXPECT_EQ(Take(), "86 92 00 00");
  Send("06 56 00 00");
  EXPECT_TRUE(engine_.Idle());

  // Once is all: a new action starts the send again, and EXIT ends it there.
  engine_.set_action(vcalc::ParseAction("send-all").action);
  Send("06 68 00 00");
  EXPECT_EQ(Take(), "86 56 00 00");
  now_ += vcalc::kActionDelayNs;
  engine_.Poll(now_);
  EXPECT_EQ(Take(), "86 06 05 00 0A 00 00 01 41 4C 00");
  Send("06 56 05 00 06 36 01 00 01 01 00");  // ACK, EXIT
  EXPECT_EQ(Take(), "86 56 01 00");
  EXPECT_TRUE(engine_.Idle());
  now_ += 10 * vcalc::kActionDelayNs;
  engine_.Poll(now_);
  EXPECT_FALSE(engine_.HasOutput());
}

// Whatever the other side sends while a restore waits for the user, the
// calculator gives the restore up and answers it.
TEST_F(LinkEngineTest, UnexpectedPacketDuringARestoreIsAnsweredNotFatal) {
  // A backup header: len1 16, type 0x1D, len2 16, len3 0, len4 8.
  Send("06 06 09 00 10 00 1D 10 00 00 00 08 00 45 00");
  EXPECT_EQ(Take(), "86 56 09 00");
  Send("06 68 00 00");  // a ready check while the user is asked
  EXPECT_EQ(Take(), "86 56 00 00");
  now_ += 10 * vcalc::kActionDelayNs;
  engine_.Poll(now_);
  EXPECT_FALSE(engine_.HasOutput()) << "the restore is given up";
}

}  // namespace
