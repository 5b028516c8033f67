#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "machine/emulated_pc.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "platform/vectors.h"
#include "port/exit_cleanup.h"
#include "port/link_port.h"
#include "port/serial_link.h"
#include "port/uart.h"

namespace {

using machine::EmulatedPc;
using machine::PcOptions;
using machine::ScriptedSerialLine;

constexpr std::int64_t kCharNs = 1'041'666;  // 9600 8N1

// Stands in front of a UART on the bus, forwarding every access and counting
// the writes of one value to one register; or, with no UART behind it, answers
// every IIR read with a fixed value.
class Probe final : public machine::IoDevice {
 public:
  Probe(std::uint16_t base, machine::IoDevice* uart) : base_(base), uart_(uart) {}
  std::uint8_t Read(std::uint16_t addr) override {
    if (addr == base_ + 2) ++iir_reads;
    if (uart_ == nullptr) return addr == base_ + 2 ? stuck_iir : 0;
    return uart_->Read(addr);
  }
  void Write(std::uint16_t addr, std::uint8_t value) override {
    if (addr == base_ + counted_offset && value == counted_value) ++count;
    if (uart_ != nullptr) uart_->Write(addr, value);
  }
  std::uint16_t counted_offset = 0;
  std::uint8_t counted_value = 0;
  int count = 0;
  int iir_reads = 0;
  std::uint8_t stuck_iir = 0x08;

 private:
  std::uint16_t base_;
  machine::IoDevice* uart_;
};

class UartDriverTest : public ::testing::Test {
 protected:
  explicit UartDriverTest(PcOptions options = {}) : pc_(options) {
    InstallMachine(&pc_);
    for (int n : {2, 4}) {
      auto line = std::make_unique<ScriptedSerialLine>();
      lines_[n] = line.get();
      pc_.PlugSerial(n, std::move(line));
    }
    UartStart();
  }
  ~UartDriverTest() override {
    UartCloseAll();
    InstallMachine(nullptr);
  }

  void OpenAt9600(std::uint8_t port, std::uint16_t receive_size, std::uint16_t transmit_size) {
    ASSERT_TRUE(UartOpen(port, receive_size, transmit_size));
    UartSetLine(port, 9600, 8, 'N', 1);
  }
  static std::uint8_t Flags(std::uint8_t port) { return UartPorts[port].StatusFlags; }
  static std::vector<std::uint8_t> ReadAll(std::uint8_t port) {
    std::vector<std::uint8_t> bytes;
    while (UartBufferQuery(port, 'I') != 0) bytes.push_back(UartReadByte(port));
    return bytes;
  }
  bool LineMasked(int line) { return (pc_.pic().mask() & (1u << line)) != 0; }

  EmulatedPc pc_;
  std::array<ScriptedSerialLine*, 5> lines_{};
};

TEST_F(UartDriverTest, RingOfFour_FillsOverflowsAndClears) {
  OpenAt9600(2, 4, 4);
  lines_[2]->Send({1, 2, 3, 4});
  PauseMs(10);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 4);
  EXPECT_EQ(Flags(2) & 0x13, UartReceiveFull);

  lines_[2]->Send({5});  // no room: dropped
  PauseMs(5);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 4);
  EXPECT_EQ(Flags(2) & 0x13, UartReceiveFull | UartReceiveOverflow);

  EXPECT_EQ(UartReadByte(2), 1);
  EXPECT_EQ(Flags(2) & 0x13, 0);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 3);

  lines_[2]->Send({6});  // stored in the slot the read freed, across the wrap
  PauseMs(5);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 4);
  EXPECT_EQ(ReadAll(2), (std::vector<std::uint8_t>{2, 3, 4, 6}));
  EXPECT_EQ(Flags(2) & 0x13, UartReceiveEmpty);
  EXPECT_EQ(UartReadByte(2), 0);  // nothing waits

  lines_[2]->Send({7, 8, 9, 10, 11});
  PauseMs(10);
  UartClearBuffers(2, 'i');
  EXPECT_EQ(UartBufferQuery(2, 'I'), 0);
  EXPECT_EQ(Flags(2) & 0x13, UartReceiveEmpty);
  lines_[2]->Send({12});
  PauseMs(5);
  EXPECT_EQ(ReadAll(2), (std::vector<std::uint8_t>{12}));
}

TEST_F(UartDriverTest, QueryOnAClosedPortOrWithAnotherLetterGivesZero) {
  OpenAt9600(2, 16, 16);
  lines_[2]->Send({1, 2, 3});
  PauseMs(10);
  static const struct {
    std::uint8_t port;
    char which;
    std::uint16_t expected;
  } kCases[] = {
      {2, 'I', 3}, {2, 'i', 3}, {2, 'O', 0}, {2, 'B', 0}, {2, 'X', 0},
      {1, 'I', 0}, {4, 'I', 0}, {0, 'I', 0}, {5, 'I', 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UartBufferQuery(c.port, c.which), c.expected)
        << "port " << int{c.port} << " letter " << c.which;
  }
  // A closed port ignores the rest too.
  UartWriteByte(4, 0x55);
  PauseMs(5);
  EXPECT_TRUE(lines_[4]->received().empty());
  EXPECT_EQ(UartReadByte(4), 0);
}

TEST_F(UartDriverTest, TransmitRing_SendsInOrderAtLinePaceAndDropsWhenFull) {
  OpenAt9600(2, 16, 4);
  // The UART takes two at once (shift register and THR), the ring four more.
  for (std::uint8_t value = 1; value <= 7; ++value) UartWriteByte(2, value);
  EXPECT_EQ(UartBufferQuery(2, 'O'), 4);
  EXPECT_EQ(Flags(2) & 0x2C, UartTransmitFull | UartTransmitOverflow);
  PauseMs(20);
  EXPECT_EQ(lines_[2]->received_bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  const auto& sent = lines_[2]->received();
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].at_ns - sent[i - 1].at_ns, kCharNs) << i;
    EXPECT_EQ(sent[i].format, machine::kFormat9600_8N1) << i;
  }
  EXPECT_EQ(Flags(2) & 0x2C, UartTransmitEmpty);
  // With nothing left to send, the transmitter interrupt is off again.
  EXPECT_EQ(pc_.uart(2)->interrupt_enable(), 0x0D);
}

TEST_F(UartDriverTest, HandlerOnLineThree_InstalledOnceAndRestoredByTheLastClose) {
  EXPECT_TRUE(LineMasked(3));
  OpenAt9600(1, 16, 16);
  OpenAt9600(2, 16, 16);
  OpenAt9600(4, 16, 16);
  EXPECT_EQ(GetInterruptVector(0x0B), &UartInterruptHandler);
  EXPECT_EQ(GetInterruptVector(0x0C), &UartInterruptHandler);
  EXPECT_FALSE(LineMasked(3));
  EXPECT_FALSE(LineMasked(4));

  UartClose(2);
  EXPECT_EQ(GetInterruptVector(0x0B), &UartInterruptHandler);
  EXPECT_FALSE(LineMasked(3));
  lines_[4]->Send({0x42});  // COM4 still hears its line
  PauseMs(5);
  EXPECT_EQ(ReadAll(4), (std::vector<std::uint8_t>{0x42}));

  UartClose(4);
  EXPECT_EQ(GetInterruptVector(0x0B), EmulatedPc::StandInHandler(0x0B));
  EXPECT_TRUE(LineMasked(3));
  EXPECT_EQ(GetInterruptVector(0x0C), &UartInterruptHandler);  // COM1's line untouched
  EXPECT_FALSE(LineMasked(4));
  EXPECT_EQ(pc_.uart(4)->modem_control(), 0);
  EXPECT_EQ(pc_.uart(4)->interrupt_enable(), 0);

  UartCloseAll();
  EXPECT_EQ(GetInterruptVector(0x0C), EmulatedPc::StandInHandler(0x0C));
  EXPECT_TRUE(LineMasked(4));
}

TEST_F(UartDriverTest, SetLine_WritesDivisorAndLineControl) {
  static const struct {
    std::uint32_t baud;
    std::uint8_t data_bits;
    char parity;
    std::uint8_t stop_bits;
    std::uint16_t divisor;
    std::uint8_t lcr;
  } kCases[] = {
      {9600, 8, 'n', 1, 12, 0x03},  {9600, 8, 'N', 1, 12, 0x03},
      {200000, 8, 'N', 1, 1, 0x03}, {10, 8, 'N', 1, 2304, 0x03},
      {50, 8, 'N', 1, 2304, 0x03},  {76800, 8, 'N', 1, 2, 0x03},  // 1.5 rounds up
      {2400, 7, 'e', 2, 48, 0x1E},  {300, 5, 'S', 1, 384, 0x38},
      {1200, 6, 'o', 1, 96, 0x09},  {1200, 8, 'm', 2, 96, 0x2F},
      {9600, 9, 'x', 3, 12, 0x03},  {9600, 4, 'N', 0, 12, 0x03},
  };
  ASSERT_TRUE(UartOpen(2, 16, 16));
  for (const auto& c : kCases) {
    UartSetLine(2, c.baud, c.data_bits, c.parity, c.stop_bits);
    const machine::Uart8250& uart = *pc_.uart(2);
    EXPECT_EQ(uart.divisor(), c.divisor) << c.baud << " baud";
    EXPECT_EQ(uart.line_control(), c.lcr) << int{c.data_bits} << c.parity << int{c.stop_bits};
    EXPECT_EQ(uart.modem_control(), 0x0B) << c.baud;
  }
}

TEST_F(UartDriverTest, SetLine_EmptiesBothBuffers) {
  OpenAt9600(2, 16, 16);
  lines_[2]->Send({1, 2});
  PauseMs(5);
  UartSetLine(2, 9600, 8, 'N', 1);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 0);
  EXPECT_EQ(Flags(2), UartReceiveEmpty | UartTransmitEmpty);
}

TEST_F(UartDriverTest, Present_RestoresWhatItFoundAndOpenRefusesATakenPort) {
  PortOut(0x3FB, 0x80);
  PortOut(0x3F8, 0x30);  // 2400 baud, 7E1, DTR: as another program left it
  PortOut(0x3F9, 0x00);
  PortOut(0x3FB, 0x1A);
  PortOut(0x3FC, 0x01);
  EXPECT_TRUE(UartPresent(1));
  const machine::Uart8250& uart = *pc_.uart(1);
  EXPECT_EQ(uart.divisor(), 0x30);
  EXPECT_EQ(uart.line_control(), 0x1A);
  EXPECT_EQ(uart.modem_control(), 0x01);

  EXPECT_TRUE(UartOpen(1, 16, 16));
  EXPECT_FALSE(UartOpen(1, 16, 16));
  EXPECT_FALSE(UartOpen(3, 0, 16));  // a ring without slots
  EXPECT_FALSE(UartPorts[3].Open);
  EXPECT_FALSE(UartPresent(0));
  EXPECT_FALSE(UartPresent(5));
}

class NoUartTest : public UartDriverTest {
 protected:
  static PcOptions Options() {
    PcOptions o;
    o.com_ports[2].has_uart = false;
    return o;
  }
  NoUartTest() : UartDriverTest(Options()) {}
};

TEST_F(NoUartTest, PresentFailsWhereNoUartAnswersAndOpenLeavesTheLineAlone) {
  EXPECT_FALSE(UartPresent(3));
  EXPECT_FALSE(UartOpen(3, 128, 128));
  EXPECT_FALSE(UartPorts[3].Open);
  EXPECT_EQ(GetInterruptVector(0x0B), EmulatedPc::StandInHandler(0x0B));
  EXPECT_TRUE(LineMasked(3));
  UartSetLine(3, 9600, 8, 'N', 1);  // does nothing on a port that is not open
  EXPECT_EQ(UartReadByte(3), 0);
}

TEST_F(UartDriverTest, Start_DropsModemControlOfAllFourPorts) {
  for (int n = 1; n <= 4; ++n) PortOut(static_cast<std::uint16_t>(UartBase[n] + 4), 0x0B);
  UartStart();
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(pc_.uart(n)->modem_control(), 0) << "COM" << n;
    EXPECT_FALSE(UartPorts[n].Open) << n;
    EXPECT_EQ(UartPorts[n].StatusFlags, 0x05) << n;
  }
  EXPECT_FALSE(lines_[2]->dtr());
}

TEST_F(UartDriverTest, Handler_EndsItsScanWhenAUartKeepsReportingAnUnknownEvent) {
  OpenAt9600(2, 16, 16);
  // A broken UART: an event pending that no register read ever clears.
  Probe stuck(0x2F8, nullptr);
  pc_.bus().Claim(0x2F8, 8, &stuck);
  DisableInterrupts();
  pc_.pic().Acknowledge(3);
  UartInterruptHandler();
  EXPECT_GT(stuck.iir_reads, 1);
  EXPECT_LE(stuck.iir_reads, 1000);
  EXPECT_EQ(pc_.pic().in_service(), 0);  // the end of interrupt was sent
  pc_.bus().Release(&stuck);
  EnableInterrupts();
}

class FifoLeftOnTest : public UartDriverTest {
 protected:
  static PcOptions Options() {
    PcOptions o;
    o.com_ports[1].model = machine::Uart8250::Model::k16550;
    return o;
  }
  FifoLeftOnTest() : UartDriverTest(Options()) {
    PortOut(0x2FA, 0xC7);  // another program: FIFOs on, trigger at 14
  }
};

TEST_F(FifoLeftOnTest, TimeOutCountsAsReceivedDataAndNothingIsLostOrStuck) {
  OpenAt9600(2, 128, 128);
  ASSERT_TRUE(pc_.uart(2)->fifos_enabled());
  lines_[2]->Send({1, 2, 3});  // below the trigger: only a time-out reports them
  PauseMs(20);
  EXPECT_EQ(ReadAll(2), (std::vector<std::uint8_t>{1, 2, 3}));

  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 100; ++i) burst.push_back(static_cast<std::uint8_t>(i * 7));
  lines_[2]->Send(burst);
  for (std::uint8_t value : {0x10, 0x20, 0x30}) UartWriteByte(2, value);
  PauseMs(200);
  EXPECT_EQ(ReadAll(2), burst);
  EXPECT_EQ(Flags(2) & UartReceiveOverflow, 0);
  EXPECT_EQ(lines_[2]->received_bytes(), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
}

// The serial steps of the link port on top of the driver.
class SerialLinkTest : public UartDriverTest {
 protected:
  SerialLinkTest() {
    ComUseCount = {};
    SerialDriverStart();
  }
};

TEST_F(SerialLinkTest, TwoLinkObjectsOnCom2_OpenTheUartOnceAndReportTheCloseOnce) {
  Probe setups(0x2F8, pc_.uart(2));
  setups.counted_offset = 4;
  setups.counted_value = 0x0B;  // the MCR of UartSetLine
  pc_.bus().Claim(0x2F8, 8, &setups);

  auto first = std::make_unique<LinkPort>(2);
  lines_[2]->Send({1, 2, 3});
  PauseMs(10);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 3);
  auto second = std::make_unique<LinkPort>(2);
  EXPECT_EQ(setups.count, 1);
  EXPECT_EQ(UartBufferQuery(2, 'I'), 0);  // the second one only emptied the buffers
  EXPECT_EQ(ComUseCount[2], 2);

  first.reset();
  EXPECT_EQ(pc_.screen().transcript(), "");
  second.reset();
  EXPECT_EQ(pc_.screen().transcript(), "port closed : 2\n");
  EXPECT_TRUE(UartPorts[2].Open);  // until the exit closes every port
  pc_.bus().Release(&setups);

  ExitCleanup();
  EXPECT_FALSE(UartPorts[2].Open);
  EXPECT_EQ(GetInterruptVector(0x0B), EmulatedPc::StandInHandler(0x0B));
}

std::vector<std::uint8_t> Pattern(int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 11 + i / 256));
  return bytes;
}

TEST_F(SerialLinkTest, SendByte_RunsAtTheLinesPaceAndWaitsForRoomInsteadOfDropping) {
  LinkPort link(2);
  const std::vector<std::uint8_t> bytes = Pattern(600);
  const std::int64_t start = pc_.clock().NowNs();
  std::uint16_t most_queued = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    link.SendByte(bytes[i]);
    ASSERT_EQ(link.TimedOut, 0) << "byte " << i;
    // The first bytes are only queued: no pause of their own.
    if (i == 3) {
      EXPECT_LT(pc_.clock().NowNs() - start, kCharNs);
    }
    most_queued = std::max(most_queued, UartBufferQuery(2, 'O'));
    EXPECT_EQ(Flags(2) & UartTransmitOverflow, 0) << "byte " << i;
  }
  EXPECT_EQ(most_queued, 128);
  // Sending returns once the last byte has found room: the 128 queued and the
  // two in the UART are still to go.
  const std::int64_t returned_after = pc_.clock().NowNs() - start;
  EXPECT_GE(returned_after, static_cast<std::int64_t>(bytes.size() - 131) * kCharNs);
  EXPECT_LE(returned_after, static_cast<std::int64_t>(bytes.size() - 129) * kCharNs);
  PauseMs(200);
  EXPECT_EQ(lines_[2]->received_bytes(), bytes);
  // Back to back: a due event runs at the machine's next operation, so a
  // character may end up to one port access late, never a character later.
  const auto& sent = lines_[2]->received();
  for (std::size_t i = 1; i < sent.size(); ++i) {
    const std::int64_t gap = sent[i].at_ns - sent[i - 1].at_ns;
    ASSERT_GE(gap, kCharNs) << "byte " << i;
    ASSERT_LE(gap, kCharNs + 1'000) << "byte " << i;
  }
}

TEST_F(SerialLinkTest, SendByte_BufferThatNeverDrainsTimesOutAndKeepsEveryQueuedByte) {
  LinkPort link(2);
  // With its interrupt line masked the driver never moves a byte to the UART.
  PortOut(0x21, static_cast<std::uint8_t>(PortIn(0x21) | 0x08));
  const std::vector<std::uint8_t> bytes = Pattern(128);
  for (std::uint8_t value : bytes) {
    link.SendByte(value);
    ASSERT_EQ(link.TimedOut, 0);
  }
  const std::uint32_t start = BiosTickCount();
  link.SendByte(0xEE);
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(BiosTickCount() - start, 27u);
  EXPECT_EQ(UartBufferQuery(2, 'O'), 128);
  EXPECT_EQ(Flags(2) & UartTransmitOverflow, 0);
  EXPECT_TRUE(lines_[2]->received().empty());

  PortOut(0x21, static_cast<std::uint8_t>(PortIn(0x21) & ~0x08));
  PauseMs(200);
  EXPECT_EQ(lines_[2]->received_bytes(), bytes);
}

// A new link object empties the port's buffers and the exit closes the port;
// neither may cut off bytes that are still queued.
TEST_F(SerialLinkTest, QueuedBytesGoOutBeforeASecondObjectOrTheExitEmptiesTheBuffers) {
  auto first = std::make_unique<LinkPort>(2);
  const std::vector<std::uint8_t> before_second = Pattern(100);
  for (std::uint8_t value : before_second) first->SendByte(value);
  auto second = std::make_unique<LinkPort>(2);
  EXPECT_EQ(lines_[2]->received_bytes(), before_second);

  const std::vector<std::uint8_t> before_exit = {0x06, 0x92, 0x00, 0x00};
  for (std::uint8_t value : before_exit) second->SendByte(value);
  first.reset();
  second.reset();
  ExitCleanup();
  EXPECT_FALSE(UartPorts[2].Open);
  std::vector<std::uint8_t> all = before_second;
  all.insert(all.end(), before_exit.begin(), before_exit.end());
  EXPECT_EQ(lines_[2]->received_bytes(), all);
}

TEST_F(SerialLinkTest, ReceiveByte_KeepsUpWithTheCableWithoutOverflowingTheBuffer) {
  // At one pause of 20 ms per byte the 128-byte buffer would overflow after a
  // few hundred milliseconds of a 9600-baud stream.
  LinkPort link(2);
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < 1000; ++i) stream.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
  const std::int64_t start = pc_.clock().NowNs();
  lines_[2]->Send(stream);
  std::vector<std::uint8_t> got;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    got.push_back(link.ReceiveByte());
    ASSERT_EQ(link.TimedOut, 0) << "byte " << i;
  }
  EXPECT_EQ(got, stream);
  const std::int64_t elapsed = pc_.clock().NowNs() - start;
  EXPECT_LT(elapsed, static_cast<std::int64_t>(stream.size()) * kCharNs * 101 / 100);
  EXPECT_EQ(Flags(2) & UartReceiveOverflow, 0);
}

TEST_F(SerialLinkTest, ReceiveByte_TimesOutAfterMoreThan26TicksOfSilence) {
  LinkPort link(2);
  const std::uint32_t start = BiosTickCount();
  link.ReceiveByte();
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(BiosTickCount() - start, 27u);
}

TEST_F(NoUartTest, LinkObjectOnAPortWithoutUart_SendsNowhereAndTimesOut) {
  ComUseCount = {};
  {
    LinkPort link(3);
    link.SendByte(0x06);
    EXPECT_EQ(link.TimedOut, 0);
    link.ReceiveByte();
    EXPECT_EQ(link.TimedOut, 255);
  }
  EXPECT_EQ(pc_.screen().transcript(), "port closed : 3\n");
}

}  // namespace
