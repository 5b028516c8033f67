// The whole program sending over a serial GraphLink cable on COM2. The line
// takes a byte a millisecond, far more slowly than the program hands them
// over, so the driver's transmit buffer fills and the send has to wait for
// room: nothing may be lost, reordered or held back longer than the line needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "machine/serial_line.h"
#include "port/uart.h"
#include "scenario/send_receive_rig.h"
#include "scenario/wire_packets.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

namespace scenario {
namespace {

constexpr int kCom = 2;
constexpr std::int64_t kCharNs = 1'041'666;  // one character at 9600 8N1

// The calculator's cable end, with a record of every character the UART
// shifted out to it and of how many more waited in the driver's buffer then.
class WatchedGraphLink final : public machine::SerialLine {
 public:
  struct Char {
    std::uint8_t value;
    std::int64_t at_ns;
    std::uint16_t queued;
  };

  explicit WatchedGraphLink(vcalc::LinkEngine& engine) : end_(engine) {}

  const std::vector<Char>& chars() const { return chars_; }
  std::vector<std::uint8_t> values() const {
    std::vector<std::uint8_t> out;
    for (const Char& c : chars_) out.push_back(c.value);
    return out;
  }

  void Connect(machine::SerialPortEnd* port) override {
    port_ = port;
    end_.Connect(port);
  }
  void TransmitChar(std::uint8_t value, const machine::SerialFormat& format) override {
    chars_.push_back(
        {value, port_ != nullptr ? port_->clock().NowNs() : 0, UartBufferQuery(kCom, 'O')});
    end_.TransmitChar(value, format);
  }
  void SetModemControl(bool dtr, bool rts) override { end_.SetModemControl(dtr, rts); }
  std::uint8_t ModemInputs() override { return end_.ModemInputs(); }

 private:
  vcalc::GraphLinkEnd end_;
  machine::SerialPortEnd* port_ = nullptr;
  std::vector<Char> chars_;
};

std::vector<std::uint8_t> DataPacket(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> packet;
  packet.reserve(data.size() + 6);
  packet.push_back(0x06);
  packet.push_back(0x15);
  packet.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
  packet.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  std::uint16_t sum = 0;
  for (std::uint8_t value : data) {
    packet.push_back(value);
    sum = static_cast<std::uint16_t>(sum + value);
  }
  packet.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  packet.push_back(static_cast<std::uint8_t>(sum >> 8));
  return packet;
}

TEST(SerialSend, FullTransmitBufferHoldsTheSendBackAndEveryByteArrivesInOrder) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no serial driver (build32_serial_test)";
  CalcRig r(0);
  auto watched = std::make_unique<WatchedGraphLink>(r.calc().engine());
  const WatchedGraphLink& line = *watched;
  r.rig().pc().PlugSerial(kCom, std::move(watched));
  r.SetIni("COM2");
  const vcalc::Variable big = Sized("BIG", vcalc::kTypeString, 3000);
  r.rig().dir().Write("big.86g", SavedFile({big}, false));

  ASSERT_EQ(r.Run("x big.86g =BIG"), 0) << r.Console();
  ASSERT_NE(r.memory().Find("BIG"), nullptr);
  EXPECT_EQ(*r.memory().Find("BIG"), big);

  // The buffer was full: the send waited for room many times over.
  std::uint16_t most_queued = 0;
  for (const auto& c : line.chars()) most_queued = std::max(most_queued, c.queued);
  EXPECT_EQ(most_queued, 128);

  // What the UART sent is what the calculator took, and it parses into the
  // PC's packets, each whole, the send's own ones last and in order.
  const vcalc::WireLog& log = r.calc().wire_log();
  std::vector<std::uint8_t> from_pc;
  for (const vcalc::WireByte& b : log.bytes()) {
    if (b.direction == vcalc::Direction::kFromPc) from_pc.push_back(b.value);
  }
  EXPECT_EQ(line.values(), from_pc);
  const std::vector<WirePacket> packets = PacketsOf(log, vcalc::Direction::kFromPc);
  ASSERT_GE(packets.size(), 4u);
  for (const WirePacket& p : packets) EXPECT_TRUE(p.complete) << "command " << int{p.command};
  std::vector<std::uint8_t> last_commands;
  for (std::size_t i = packets.size() - 4; i < packets.size(); ++i) {
    last_commands.push_back(packets[i].command);
  }
  EXPECT_EQ(last_commands, (std::vector<std::uint8_t>{0xC9, 0x56, 0x15, 0x92}));

  // The data packet byte for byte, back to back at the line's pace (a due
  // event runs at the machine's next operation, up to a port access late).
  const std::vector<std::uint8_t> expected = DataPacket(big.data);
  const std::vector<std::uint8_t> sent = line.values();
  const auto at = std::search(sent.begin(), sent.end(), expected.begin(), expected.end());
  ASSERT_NE(at, sent.end()) << "the data packet did not cross whole";
  const auto first = static_cast<std::size_t>(at - sent.begin());
  for (std::size_t i = first + 1; i < first + expected.size(); ++i) {
    const std::int64_t gap = line.chars()[i].at_ns - line.chars()[i - 1].at_ns;
    ASSERT_GE(gap, kCharNs) << "byte " << i - first << " of the packet";
    ASSERT_LE(gap, kCharNs + 1'000) << "byte " << i - first << " of the packet";
  }
}

}  // namespace
}  // namespace scenario
