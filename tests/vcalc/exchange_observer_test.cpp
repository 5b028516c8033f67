// The engine as any link software meets it, byte by byte: the order the other
// side asks in, what it breaks off, and the line an observer gets for each
// exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcalc/engine_bytes.h"
#include "vcalc/exchange.h"
#include "vcalc/link_engine.h"
#include "vcalc/two_wire_pc.h"
#include "vcalc/user_action.h"

namespace {

using vcalc_test::PacketHex;

const char kDirectoryRequest[] = "06 A2 05 00 00 00 15 01 00 16 00";
const char kAck[] = "06 56 00 00";

std::string Request(const std::string& name) {
  std::vector<std::uint8_t> header{0, 0, 0x1E, static_cast<std::uint8_t>(name.size())};
  header.insert(header.end(), name.begin(), name.end());
  header.resize(12, 0);
  return PacketHex(0x06, 0xA2, header);
}

class ExchangeObserverTest : public vcalc_test::EngineBytesTest {
 protected:
  void SetUp() override {
    memory_.Store({"A", vcalc::kTypeReal, std::vector<std::uint8_t>(10, 1)});
    memory_.Store({"GREET", vcalc::kTypeString, std::vector<std::uint8_t>(13, 2)});
    engine_.set_observer(
        [this](const vcalc::Exchange& exchange) { lines_.push_back(DescribeExchange(exchange)); });
  }
  std::string FreeMemoryHex() const {
    const std::uint32_t free_bytes = memory_.FreeBytes();
    return PacketHex(
        0x86, 0x15,
        {static_cast<std::uint8_t>(free_bytes >> 16), static_cast<std::uint8_t>(free_bytes & 0xFF),
         static_cast<std::uint8_t>((free_bytes >> 8) & 0xFF)});
  }

  std::vector<std::string> lines_;
};

// Link software asks for free memory alone by ending the directory with EOT
// once it has the free memory: a normal exchange, and the next is answered.
TEST_F(ExchangeObserverTest, DirectoryEndedByEotAfterTheFreeMemoryIsAFreeMemoryQuery) {
  const std::string free_line = "free memory: " + std::to_string(memory_.FreeBytes()) + " bytes";
  Send(kDirectoryRequest);
  EXPECT_EQ(Take(), "86 56 05 00 " + FreeMemoryHex());
  Send(kAck);
  EXPECT_EQ(Take().substr(0, 11), "86 06 0C 00");  // the first header is on its way
  Send("06 92 00 00");                             // the other side only wanted free memory
  EXPECT_EQ(Take(), "");                           // an EOT at the home screen needs no answer
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(lines_, std::vector<std::string>{free_line});

  // EOT in place of the free memory's ACK: the same.
  lines_.clear();
  Send(kDirectoryRequest);
  Take();
  Send("06 92 00 00");
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(lines_, std::vector<std::string>{free_line});

  // EOT after a header was acknowledged breaks a directory off.
  lines_.clear();
  Send(kDirectoryRequest);
  Take();
  Send(kAck);
  Take();
  Send(kAck);
  Take();
  Send("06 92 00 00");
  EXPECT_EQ(lines_, std::vector<std::string>{"error: directory broken off after 1 of 2 "
                                             "variables: the other side sent EOT instead of ACK"});

  // The same while the header is still being sent, then a request.
  Send(kDirectoryRequest);
  Take();
  Send(kAck);
  ASSERT_TRUE(engine_.HasOutput());
  Send("06 92 00 00");
  EXPECT_TRUE(engine_.Idle());
  Send(Request("A"));
  EXPECT_EQ(Take(), "86 56 0C 00 " + PacketHex(0x86, 0x06, {10, 0, 0, 1, 'A'}));
}

TEST_F(ExchangeObserverTest, RepeatedReadyChecksAreEachAnsweredAndAreNoExchange) {
  for (int i = 0; i < 3; ++i) {
    Send("06 68 00 00");
    EXPECT_EQ(Take(), "86 56 00 00");
  }
  // One in the middle of a request starts over.
  Send(Request("A"));
  Take();
  Send("06 68 00 00");
  EXPECT_EQ(Take(), "86 56 00 00");
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(lines_, std::vector<std::string>{"error: request of A broken off: the other side "
                                             "sent a ready check instead of ACK"});
}

TEST_F(ExchangeObserverTest, EachExchangeEndsWithOneLine) {
  // The whole directory.
  Send(kDirectoryRequest);
  Take();
  for (int i = 0; i < 4; ++i) {  // free memory, A, GREET, EOT
    Send(kAck);
    Take();
  }
  // A request, and one for a name that does not exist.
  Send(Request("GREET"));
  Take();
  Send(kAck);
  Send("06 09 00 00");
  Take();
  Send(kAck);
  Send(Request("NOPE"));
  EXPECT_EQ(Take(), "86 56 0C 00 86 36 01 00 01 01 00");
  Send(kAck);
  // A send, then one too big to fit.
  Send(PacketHex(0x06, 0xC9, {3, 0, vcalc::kTypeReal, 1, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(Take(), "86 56 0C 00 86 09 00 00");
  Send(kAck);
  Send(PacketHex(0x06, 0x15, {7, 8, 9}));
  EXPECT_EQ(Take(), "86 56 03 00");
  Send("06 92 00 00");
  memory_.SetFreeBytes(100);
  Send(PacketHex(0x06, 0xC9,
                 {0xFF, 0x00, vcalc::kTypeString, 1, 'D', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(Take(), "86 56 0C 00 86 36 01 00 03 03 00");
  Send(kAck);
  // The screen; then a request the other side stops answering.
  Send("06 6D 00 00");
  Take();
  Send(kAck);
  Send(Request("A"));
  Take();
  engine_.Poll(now_ + vcalc::kCalcTimeoutNs);

  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "directory: 2 variables, " +
                            std::to_string(vcalc::kUserMemoryBytes - vcalc::Memory::CostOf(1, 10) -
                                           vcalc::Memory::CostOf(5, 13)) +
                            " bytes free",
                        "request of GREET: sent, 13 bytes",
                        "request of NOPE: no such variable",
                        "C received, 3 bytes",
                        "D refused: out of memory",
                        "screen: sent",
                        "error: request of A broken off: the other side stopped answering",
                    }));
  ASSERT_NE(memory_.Find("C"), nullptr);
  EXPECT_EQ(memory_.Find("C")->data, (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(ExchangeObserverTest, SendsWithoutEotBetweenThemAreEachReceived) {
  // Some link software sends its next request to send instead of an EOT.
  for (const char name : {'C', 'D'}) {
    Send(PacketHex(0x06, 0xC9,
                   {1, 0, vcalc::kTypeReal, 1, static_cast<std::uint8_t>(name), ' ', ' ', ' ', ' ',
                    ' ', ' ', ' '}));
    EXPECT_EQ(Take(), "86 56 0C 00 86 09 00 00");
    Send(kAck);
    Send(PacketHex(0x06, 0x15, {5}));
    EXPECT_EQ(Take(), "86 56 01 00");
  }
  Send("06 92 00 00");
  EXPECT_EQ(lines_, (std::vector<std::string>{"C received, 1 byte", "D received, 1 byte"}));
}

TEST_F(ExchangeObserverTest, SendsFromTheLinkMenuGiveALineForEachAnswer) {
  engine_.set_action(vcalc::ParseAction("send-backup").action);
  engine_.StartActionAt(now_);
  engine_.Poll(now_);
  EXPECT_EQ(Take().substr(0, 11), "86 06 09 00");
  Send(kAck);
  Send("06 36 01 00 01 01 00");  // EXIT
  EXPECT_EQ(Take(), "86 56 01 00");
  EXPECT_TRUE(engine_.Idle());

  engine_.set_action(vcalc::ParseAction("send:A,GREET").action);
  engine_.StartActionAt(now_);
  engine_.Poll(now_);
  EXPECT_EQ(Take(), PacketHex(0x86, 0x06, {10, 0, 0, 1, 'A'}));
  Send(kAck);
  Send("06 09 00 00");
  EXPECT_EQ(Take(), "86 56 00 00 " + PacketHex(0x86, 0x15, std::vector<std::uint8_t>(10, 1)));
  Send(kAck);
  EXPECT_EQ(Take().substr(0, 11), "86 06 09 00");  // GREET's header, never answered
  now_ += vcalc::kCalcTimeoutNs;
  engine_.Poll(now_);
  EXPECT_TRUE(engine_.Idle());
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "backup: refused by the other side",
                        "A sent (calculator's LINK menu)",
                        "error: sending of GREET from the LINK menu broken off: the other side "
                        "stopped answering",
                    }));
}

TEST(DescribeExchangeTest, NamesOutsidePrintableAsciiAreEscaped) {
  vcalc::Exchange exchange;
  exchange.kind = vcalc::ExchangeKind::kReceive;
  exchange.name = std::string("\x5B") + "x\x01";
  exchange.data_bytes = 2;
  EXPECT_EQ(DescribeExchange(exchange), "[x\\x01 received, 2 bytes");
}

}  // namespace
