#include "vcalc/graphlink_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/clock.h"
#include "machine/emulated_pc.h"
#include "machine/event_queue.h"
#include "machine/serial_line.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "port/uart.h"
#include "vcalc/virtual_ti86.h"

namespace vcalc {
namespace {

constexpr std::int64_t kCharNs = 1'041'666;  // 9600 8N1
const std::vector<std::uint8_t> kReadyCheck{0x06, 0x68, 0x00, 0x00};
// REQ for the directory: size 0, type 0x15, no name.
const std::vector<std::uint8_t> kDirectoryRequest{0x06, 0xA2, 0x04, 0x00, 0x00,
                                                  0x00, 0x15, 0x00, 0x15, 0x00};

class GraphLinkEndTest : public ::testing::Test {
 protected:
  GraphLinkEndTest() {
    InstallMachine(&pc_);
    auto end = std::make_unique<GraphLinkEnd>(calc_.engine());
    end_ = end.get();
    pc_.PlugSerial(2, std::move(end));
    calc_.memory().Store({"A", kTypeReal, std::vector<std::uint8_t>(10, 0)});
    calc_.memory().Store({"PROG", kTypeProgram, std::vector<std::uint8_t>(40, 0x20)});
    UartStart();
    UartOpen(2, 128, 128);
    UartSetLine(2, 9600, 8, 'N', 1);
  }
  ~GraphLinkEndTest() override {
    UartCloseAll();
    InstallMachine(nullptr);
  }

  static void Send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
      UartWriteByte(2, b);
      PauseMs(2);
    }
  }
  static std::vector<std::uint8_t> Take() {
    std::vector<std::uint8_t> bytes;
    while (UartBufferQuery(2, 'I') != 0) bytes.push_back(UartReadByte(2));
    return bytes;
  }

  machine::EmulatedPc pc_;
  VirtualTi86 calc_{pc_.clock()};
  GraphLinkEnd* end_ = nullptr;
};

TEST_F(GraphLinkEndTest, ReadyCheck_IsAnsweredByteAfterByteAtNinetySixHundredBaud) {
  Send(kReadyCheck);
  PauseMs(10);
  EXPECT_EQ(Take(), (std::vector<std::uint8_t>{0x86, 0x56, 0x00, 0x00}));
  EXPECT_EQ(calc_.wire_log().Turns(), "PC 06 68 00 00\nTI 86 56 00 00\n");
  const std::vector<WireByte>& log = calc_.wire_log().bytes();
  ASSERT_EQ(log.size(), 8u);
  for (std::size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(log[i].at_ns - log[i - 1].at_ns, kCharNs) << "reply byte " << i - 4;
  }
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(GraphLinkEndTest, NothingPassesWithoutPowerInAnotherFormatOrWhileTheCalculatorIsOff) {
  static const struct {
    const char* what;
    std::uint32_t baud;
    std::uint8_t mcr;
    State state;
  } kCases[] = {
      {"19200 baud", 19200, 0x0B, State::kHome},
      {"DTR and RTS down", 9600, 0x08, State::kHome},
      {"switched off", 9600, 0x0B, State::kOff},
  };
  for (const auto& c : kCases) {
    calc_.wire_log().Clear();
    UartSetLine(2, c.baud, 8, 'N', 1);
    PortOut(0x2FC, c.mcr);
    calc_.set_state(c.state);
    Send(kReadyCheck);
    PauseMs(10);
    EXPECT_TRUE(Take().empty()) << c.what;
    EXPECT_TRUE(calc_.wire_log().bytes().empty()) << c.what;
  }
  EXPECT_EQ(end_->garbled_chars(), 4u);
  calc_.set_state(State::kHome);
  UartSetLine(2, 9600, 8, 'N', 1);
  Send(kReadyCheck);
  PauseMs(10);
  EXPECT_EQ(Take(), (std::vector<std::uint8_t>{0x86, 0x56, 0x00, 0x00}));
}

TEST_F(GraphLinkEndTest, DirectoryWaitsForThePcAndGivesUpAfterTwoSecondsOfSilence) {
  Send(kDirectoryRequest);
  PauseMs(20);
  // ACK, then DATA with the free memory; then the calculator waits for an ACK.
  const std::vector<std::uint8_t> got = Take();
  ASSERT_EQ(got.size(), 4u + 4u + 3u + 2u);
  EXPECT_EQ(got[0], 0x86);
  EXPECT_EQ(got[5], 0x15);
  EXPECT_FALSE(calc_.Idle());
  PauseMs(2100);
  EXPECT_TRUE(calc_.Idle());
  Send(kReadyCheck);
  PauseMs(10);
  EXPECT_EQ(Take(), (std::vector<std::uint8_t>{0x86, 0x56, 0x00, 0x00}));
}

TEST_F(GraphLinkEndTest, AByteFromThePcMidReplyStartsOverAfterTheCharacterOnTheWire) {
  Send(kDirectoryRequest);
  PauseMs(20);
  Take();
  Send({0x06, 0x56, 0x00, 0x00});  // ACK: the first VAR header follows
  PauseMs(3);                      // a few of its bytes are out
  Send(kReadyCheck);
  PauseMs(20);
  const std::vector<std::uint8_t> got = Take();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(got.end() - 4, got.end()),
            (std::vector<std::uint8_t>{0x86, 0x56, 0x00, 0x00}));
  EXPECT_LT(got.size(), 4u + 18u);  // the VAR packet was cut short
  EXPECT_TRUE(calc_.Idle());
}

TEST_F(GraphLinkEndTest, UnpluggingMidReplyDropsTheReply) {
  Send(kDirectoryRequest);
  PauseMs(4);  // within the reply
  pc_.PlugSerial(2, std::make_unique<machine::NoSerialLine>());
  PauseMs(50);
  EXPECT_TRUE(calc_.Idle());
  EXPECT_LT(Take().size(), 4u + 9u);
}

// A far end woken late: a pseudo-terminal keeps whatever it is given, a
// UART with an unread character does not.
class LateEnd final : public machine::SerialPortEnd {
 public:
  explicit LateEnd(bool keeps) : keeps_(keeps) {}
  void ReceiveChar(std::uint8_t value) override { got.push_back(value); }
  void ModemInputsChanged() override {}
  bool ReceiverFree() const override { return keeps_ || got.empty(); }
  machine::Clock& clock() override { return clock_; }
  machine::EventQueue& events() override { return events_; }

  std::vector<std::uint8_t> got;
  machine::VirtualClock clock_;
  machine::EventQueue events_;

 private:
  bool keeps_;
};

TEST(GraphLinkEndLateTest, AnEndThatKeepsWhatItGetsCatchesUpOnTheWiresScheduleAndAUartDoesNot) {
  for (const bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "keeps" : "uart");
    LateEnd port(keeps);
    VirtualTi86 calc(port.clock());
    GraphLinkEnd end(calc.engine());
    end.Connect(&port);
    end.SetModemControl(true, true);
    for (std::uint8_t b : kReadyCheck) end.TransmitChar(b, machine::kFormat9600_8N1);
    // Woken only after all four characters of the reply would be on the wire.
    port.clock_.AdvanceNs(10 * kCharNs);
    port.events_.RunDue(port.clock_.NowNs());
    if (keeps) {
      EXPECT_EQ(port.got, (std::vector<std::uint8_t>{0x86, 0x56, 0x00, 0x00}));
      const std::vector<WireByte>& log = calc.wire_log().bytes();
      ASSERT_EQ(log.size(), 8u);
      for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_EQ(log[i].at_ns - log[i - 1].at_ns, kCharNs) << "reply byte " << i - 4;
      }
    } else {
      EXPECT_EQ(port.got, (std::vector<std::uint8_t>{0x86})) << "one character time apart";
    }
    end.Connect(nullptr);
  }
}

}  // namespace
}  // namespace vcalc
