/*
 * Checks the serial port model through its registers, as a driver would use it, and through the
 * line plugged into it. Characters take time to shift, so a test writes registers or sends from
 * the line, lets the emulated clock run with Wait, and then looks at the registers, the line or
 * the interrupt controller. Many register reads acknowledge something, so the order of the reads
 * is part of what is tested. Derived fixtures repeat the setup with a 16550 or with other port
 * options.
 */
#include "machine/uart_8250.h"

#include <gtest/gtest.h>

#include "machine/emulated_pc.h"
#include "platform/portio.h"

namespace machine {
namespace {

constexpr std::uint16_t kCom2 = 0x2F8;

class UartModelTest : public ::testing::Test {
 protected:
  // The machine must be installed before a test calls PortOut or PortIn, which reach it through no
  // argument. The line is handed over to pc_, and line_ only watches it, so it is valid until
  // another line is plugged.
  explicit UartModelTest(PcOptions options = {}) : pc_(options) {
    InstallMachine(&pc_);
    auto line = std::make_unique<ScriptedSerialLine>();
    line_ = line.get();
    pc_.PlugSerial(2, std::move(line));
  }
  // Runs before pc_ is destroyed, so the port functions are never left with a machine that is
  // gone.
  ~UartModelTest() override { InstallMachine(nullptr); }

  static void Out(std::uint16_t offset, std::uint8_t value) {
    PortOut(static_cast<std::uint16_t>(kCom2 + offset), value);
  }
  static std::uint8_t In(std::uint16_t offset) {
    return PortIn(static_cast<std::uint16_t>(kCom2 + offset));
  }
  // While the divisor latch bit is set, the data and IER addresses hold the low and high divisor
  // bytes. The last write must clear that bit, as each lcr passed here does, or later data writes
  // would change the divisor. Divisor 12 goes out as 0x0C and 0x00.
  void SetFormat(std::uint16_t divisor, std::uint8_t lcr) {
    Out(uart_reg::kLcr, lcr::kDivisorLatch);
    Out(uart_reg::kData, static_cast<std::uint8_t>(divisor & 0xFF));
    Out(uart_reg::kIer, static_cast<std::uint8_t>(divisor >> 8));
    Out(uart_reg::kLcr, lcr);
  }
  void Wait(std::int64_t ns) { pc_.RunUntil(pc_.clock().NowNs() + ns); }
  bool Line3Requested() { return (pc_.pic().requests() & 0x08) != 0; }

  EmulatedPc pc_;
  ScriptedSerialLine* line_ = nullptr;
};

TEST_F(UartModelTest, CharTimeCountsStartDataParityAndStopBits) {
  // A bit lasts divisor / 115200 s and fractions of a nanosecond are dropped: divisor 12 with 10
  // bits gives 120 / 115200 s = 1'041'666 ns.
  static const struct {
    std::uint16_t divisor;
    std::uint8_t lcr;
    std::int64_t ns;
  } kCases[] = {
      {12, 0x03, 1'041'666},     // 9600 8N1: 10 bits
      {1, 0x1F, 104'166},        // 115200 8E2: 12 bits
      {12, 0x04, 781'250},       // 9600 5N1.5: 7.5 bits
      {384, 0x0A, 33'333'333},   // 300 7O1: 10 bits
      {0, 0x03, 5'688'888'888},  // divisor 0 counts as 65536
  };
  for (const auto& c : kCases) {
    SetFormat(c.divisor, c.lcr);
    Uart8250& uart = *pc_.uart(2);
    EXPECT_EQ(uart.divisor(), c.divisor) << c.divisor;
    EXPECT_EQ(uart.char_time_ns(), c.ns) << "divisor " << c.divisor << " lcr " << int{c.lcr};
  }
  // The divisor latch shares the data and IER addresses.
  SetFormat(0x1234, 0x03);
  // 0x83 is the same 8N1 format with the latch bit set again, so the next two reads give the
  // divisor and not a character.
  Out(uart_reg::kLcr, 0x83);
  EXPECT_EQ(In(uart_reg::kData), 0x34);
  EXPECT_EQ(In(uart_reg::kIer), 0x12);
}

TEST_F(UartModelTest, TransmittedCharReachesTheLineOneCharTimeLaterBehindTheShiftRegister) {
  SetFormat(12, 0x03);
  Out(uart_reg::kMcr, mcr::kDtr | mcr::kRts);
  EXPECT_TRUE(line_->dtr());
  EXPECT_TRUE(line_->rts());
  const std::int64_t start = pc_.clock().NowNs();
  Out(uart_reg::kData, 'a');  // straight into the shift register
  EXPECT_EQ(In(uart_reg::kLsr) & (lsr::kThrEmpty | lsr::kTransmitterIdle), lsr::kThrEmpty);
  Out(uart_reg::kData, 'b');  // waits in the THR
  EXPECT_EQ(In(uart_reg::kLsr) & lsr::kThrEmpty, 0);
  Wait(3 * 1'041'666);
  ASSERT_EQ(line_->received().size(), 2u);
  EXPECT_EQ(line_->received_bytes(), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(line_->received()[0].format, kFormat9600_8N1);
  // Of the 1'042'666 ns since start, 1'000 pass before the shift begins; the rest is the character
  // itself.
  EXPECT_EQ(line_->received()[0].at_ns - start, 1'000 + 1'041'666);  // from the first write
  EXPECT_EQ(line_->received()[1].at_ns - line_->received()[0].at_ns, 1'041'666);
  EXPECT_EQ(In(uart_reg::kLsr) & (lsr::kThrEmpty | lsr::kTransmitterIdle),
            lsr::kThrEmpty | lsr::kTransmitterIdle);
}

// A line that is no UART wire (a USB cable) takes characters at once.
class InstantLine final : public SerialLine {
 public:
  // TransmitChar reads the time through this port, so a line must be connected before it gets a
  // character.
  void Connect(SerialPortEnd* port) override { port_ = port; }
  void TransmitChar(std::uint8_t value, const SerialFormat&) override {
    sent_at_ns.push_back(port_->clock().NowNs());
    (void)value;
  }
  // Replaces the time that the format would give, whatever the baud rate.
  std::int64_t ShiftTimeNs(const SerialFormat&) const override { return 2'000; }
  SerialPortEnd* port_ = nullptr;
  std::vector<std::int64_t> sent_at_ns;
};

TEST_F(UartModelTest, ALineThatIsNoWireSetsTheShiftTimeAndSeesWhenTheReceiverIsFree) {
  auto line = std::make_unique<InstantLine>();
  InstantLine& instant = *line;
  pc_.PlugSerial(2, std::move(line));
  SetFormat(12, 0x03);
  Out(uart_reg::kData, 'a');
  Out(uart_reg::kData, 'b');
  Wait(10'000);
  ASSERT_EQ(instant.sent_at_ns.size(), 2u) << "9600 baud would take 2 ms";
  EXPECT_EQ(instant.sent_at_ns[1] - instant.sent_at_ns[0], 2'000);

  SerialPortEnd& end = *pc_.uart(2);
  EXPECT_TRUE(end.ReceiverFree());
  end.ReceiveChar('x');
  EXPECT_FALSE(end.ReceiverFree()) << "an 8250 holds one unread character";
  EXPECT_EQ(In(uart_reg::kData), 'x');
  EXPECT_TRUE(end.ReceiverFree());
}

TEST_F(UartModelTest, LoopbackFeedsTheReceiverAndCutsTheLine) {
  SetFormat(4, 0x03);
  Out(uart_reg::kMcr, mcr::kLoopback | mcr::kDtr | mcr::kRts | mcr::kOut2);
  EXPECT_FALSE(line_->dtr());  // modem outputs held inactive in loop-back
  // Sent before the looped character, so if the line were heard, 0x55 could turn up in the
  // receiver.
  line_->Send({0x55});         // the receiver does not hear the line
  Out(uart_reg::kData, 0x0F);
  // At divisor 4 a character takes about 347 us, so nothing has come round yet; the 2 ms wait
  // covers it.
  EXPECT_EQ(In(uart_reg::kLsr) & lsr::kDataReady, 0);
  Wait(2 * kNsPerMs);
  EXPECT_EQ(In(uart_reg::kLsr) & lsr::kDataReady, lsr::kDataReady);
  EXPECT_EQ(In(uart_reg::kData), 0x0F);
  // 0xB0 is DCD 0x80, DSR 0x20 and CTS 0x10. RI stays 0 because OUT1, which feeds it in loop-back,
  // was not set.
  EXPECT_TRUE(line_->received().empty());
  // RTS -> CTS, DTR -> DSR, OUT2 -> DCD.
  EXPECT_EQ(In(uart_reg::kMsr) & 0xF0, 0xB0);
}

TEST_F(UartModelTest, IirReportsLineStatusThenDataThenTransmitterThenModemStatus) {
  SetFormat(12, 0x03);
  Out(uart_reg::kMcr, mcr::kOut2);
  // Reading the modem status clears its change bits, so only the CTS change made below can
  // interrupt.
  In(uart_reg::kMsr);
  Out(uart_reg::kIer, 0x0F);
  line_->Send({1, 2});  // the second overruns the first
  line_->set_modem_inputs(0x10);
  Wait(3 * kNsPerMs);
  // All four causes are pending by now, and IIR names the highest. Each is cleared in its own way
  // before the next shows: LSR read, data read, the IIR read itself, MSR read.
  EXPECT_EQ(In(uart_reg::kIir), iir::kLineStatus);
  EXPECT_EQ(In(uart_reg::kLsr) & (lsr::kOverrun | lsr::kDataReady),
            lsr::kOverrun | lsr::kDataReady);
  EXPECT_EQ(In(uart_reg::kIir), iir::kReceivedData);
  EXPECT_EQ(In(uart_reg::kData), 2);                      // the 8250 keeps the newer character
  EXPECT_EQ(In(uart_reg::kIir), iir::kTransmitterEmpty);  // reading it acknowledges it
  EXPECT_EQ(In(uart_reg::kIir), iir::kModemStatus);
  EXPECT_EQ(In(uart_reg::kMsr), 0x11);  // CTS, and its change
  EXPECT_EQ(In(uart_reg::kIir), iir::kNonePending);
}

TEST_F(UartModelTest, InterruptLineNeedsOut2AndIsOffInLoopback) {
  SetFormat(12, 0x03);
  Out(uart_reg::kIer, ier::kReceivedData);
  line_->Send({7});
  Wait(2 * kNsPerMs);
  // The character is there and its interrupt enabled, but OUT2 is still off and keeps the request
  // from the line.
  EXPECT_FALSE(pc_.uart(2)->irq_level());
  EXPECT_FALSE(Line3Requested());
  Out(uart_reg::kMcr, mcr::kOut2);
  EXPECT_TRUE(pc_.uart(2)->irq_level());
  EXPECT_TRUE(Line3Requested());
  Out(uart_reg::kMcr, mcr::kOut2 | mcr::kLoopback);
  EXPECT_FALSE(pc_.uart(2)->irq_level());
  Out(uart_reg::kMcr, mcr::kOut2);
  In(uart_reg::kData);
  EXPECT_FALSE(pc_.uart(2)->irq_level());
}

TEST_F(UartModelTest, TogglingTheTransmitterEnableRaisesAFreshInterrupt) {
  Out(uart_reg::kMcr, mcr::kOut2);
  Out(uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_EQ(In(uart_reg::kIir), iir::kTransmitterEmpty);
  // The read before this one reported the empty transmitter and thereby cleared it.
  EXPECT_EQ(In(uart_reg::kIir), iir::kNonePending);
  Out(uart_reg::kIer, ier::kTransmitterEmpty);  // no change, no interrupt
  EXPECT_EQ(In(uart_reg::kIir), iir::kNonePending);
  Out(uart_reg::kIer, 0);
  Out(uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_EQ(In(uart_reg::kIir), iir::kTransmitterEmpty);
}

TEST_F(UartModelTest, PortsOnOneLineHoldItHighUntilTheLastLetsGo) {
  // COM2 and COM4 share line 3: while either drives it, the other adds no edge.
  constexpr std::uint16_t kCom4 = 0x2E8;
  for (std::uint16_t base : {kCom2, kCom4}) {
    PortOut(base + uart_reg::kMcr, mcr::kOut2);
  }
  PortOut(kCom2 + uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_TRUE(Line3Requested());
  // Takes the pending request, so that a further one can come only from a new rising edge.
  pc_.pic().Acknowledge(3);
  PortOut(kCom4 + uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_FALSE(Line3Requested());
  PortIn(kCom2 + uart_reg::kIir);  // COM2 lets go; COM4 still drives the line
  PortOut(kCom2 + uart_reg::kIer, 0);
  // COM2 raises its interrupt again, but the line never went low in between, so there is no edge.
  PortOut(kCom2 + uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_FALSE(Line3Requested());
  PortIn(kCom4 + uart_reg::kIir);
  PortIn(kCom2 + uart_reg::kIir);  // line low
  PortOut(kCom4 + uart_reg::kIer, 0);
  PortOut(kCom4 + uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_TRUE(Line3Requested());  // a fresh edge
}

TEST_F(UartModelTest, An8250IgnoresTheFifoControlRegister) {
  // Writing to the IIR address reaches the FIFO control register on a 16550, where 0xC1 would turn
  // the FIFOs on.
  Out(uart_reg::kIir, 0xC1);
  EXPECT_FALSE(pc_.uart(2)->fifos_enabled());
  EXPECT_EQ(In(uart_reg::kIir), iir::kNonePending);
}

class Uart16550Test : public UartModelTest {
 protected:
  // Static because it is called for the base class's argument, before this object exists. The
  // array counts from 0, so com_ports[1] is COM2.
  static PcOptions Options() {
    PcOptions o;
    o.com_ports[1].model = Uart8250::Model::k16550;
    return o;
  }
  Uart16550Test() : UartModelTest(Options()) {}
};

TEST_F(Uart16550Test, FifoReportsDataAtItsTriggerLevelAndATimeOutBelowIt) {
  SetFormat(12, 0x03);
  Out(uart_reg::kIir, 0x81);  // FIFOs on, trigger at 8
  Out(uart_reg::kMcr, mcr::kOut2);
  Out(uart_reg::kIer, ier::kReceivedData);
  EXPECT_EQ(In(uart_reg::kIir), iir::kFifosEnabled | iir::kNonePending);
  line_->Send({1, 2, 3});
  // The last character arrives after three char times, which leaves about three of silence. The
  // next wait makes it five, past the four that bring the time-out.
  Wait(3 * 1'041'666 + 3 * 1'041'666);  // three chars, then less than four char times
  EXPECT_EQ(In(uart_reg::kIir), iir::kFifosEnabled | iir::kNonePending);
  Wait(2 * 1'041'666);
  EXPECT_EQ(In(uart_reg::kIir), iir::kFifosEnabled | iir::kCharTimeout);
  EXPECT_EQ(In(uart_reg::kData), 1);  // a read clears the time-out and restarts it
  EXPECT_EQ(In(uart_reg::kIir), iir::kFifosEnabled | iir::kNonePending);
  // Two characters are left after the read, and these six make eight, exactly the trigger level.
  line_->Send({4, 5, 6, 7, 8, 9});
  Wait(6 * 1'041'666);
  EXPECT_EQ(In(uart_reg::kIir), iir::kFifosEnabled | iir::kReceivedData);
  std::vector<std::uint8_t> got;
  while (In(uart_reg::kLsr) & lsr::kDataReady) got.push_back(In(uart_reg::kData));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

class ComSetupTest : public UartModelTest {
 protected:
  static PcOptions Options() {
    PcOptions o;
    o.com_ports[0].has_uart = false;
    o.com_ports[2].irq = 4;
    return o;
  }
  ComSetupTest() : UartModelTest(Options()) {}
};

TEST_F(ComSetupTest, APortWithoutUartReadsFFAndTheLineOfEachPortIsConfigurable) {
  EXPECT_EQ(pc_.uart(1), nullptr);
  EXPECT_EQ(PortIn(0x3F8 + uart_reg::kLsr), 0xFF);
  pc_.PlugSerial(1, std::make_unique<ScriptedSerialLine>());  // kept, though nothing uses it
  EXPECT_NE(pc_.serial_line(1), nullptr);
  PortOut(0x3E8 + uart_reg::kMcr, mcr::kOut2);
  PortOut(0x3E8 + uart_reg::kIer, ier::kTransmitterEmpty);
  EXPECT_EQ(pc_.pic().requests() & 0x18, 0x10);  // COM3 moved to line 4
}

// Replacing a line while its characters and the UART's are under way: the old
// line goes at once, and nothing it had on the way arrives later.
TEST_F(UartModelTest, ALineReplacedMidCharacterLeavesNoEventBehind) {
  SetFormat(12, 0x03);
  line_->Send({0x11, 0x22, 0x33});
  Out(uart_reg::kData, 'a');
  // At about 1.04 ms per character, the first has arrived and the second is halfway.
  Wait(1'500'000);
  // Empties the receiver, so data ready at the end could only come from a character of the old
  // line.
  EXPECT_EQ(In(uart_reg::kData), 0x11);
  auto fresh = std::make_unique<ScriptedSerialLine>();
  ScriptedSerialLine& now = *fresh;
  pc_.PlugSerial(2, std::move(fresh));
  line_ = nullptr;
  Out(uart_reg::kData, 'b');
  // Far longer than the two remaining characters would have needed, so a leftover event would have
  // fired.
  Wait(10'000'000);
  EXPECT_EQ(In(uart_reg::kLsr) & lsr::kDataReady, 0) << "the old line's bytes are gone with it";
  EXPECT_EQ(now.received_bytes(), std::vector<std::uint8_t>{'b'});
}

}  // namespace
}  // namespace machine
