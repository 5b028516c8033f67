/*
 * Drives LinkPort over an emulated PC whose LPT1 carries either a peer that follows the two-wire
 * handshake or a fixed script of status values. The tests compare the exact data-port writes, the
 * bytes that crossed and the BIOS ticks that passed. The link module keeps its state in globals
 * (DataPort, StatusPort, LptBase, ComUseCount, TransferBuffer), so the fixture rebuilds them
 * together with the machine. A test that needs a fresh clock or port calls Boot again and must
 * then plug its peer again. In the checks, TimedOut is 0 after success, 255 after a time-out and 1
 * after a foreign machine ID.
 */
#include "port/link_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "platform/bios.h"
#include "platform/portio.h"
#include "port/serial_link.h"
#include "port/two_wire_peer.h"

namespace {

using port_test::ScriptedLines;
using port_test::TwoWirePeer;

constexpr std::uint16_t kLpt1 = 0x378;
constexpr std::uint16_t kLpt2 = 0x278;
constexpr std::uint16_t kLpt3 = 0x3BC;

// The machine and the link module as the program's start leaves them, with
// LPT1 chosen and both lines released.
class LinkPortTest : public ::testing::Test {
 protected:
  LinkPortTest() { Boot({}); }
  ~LinkPortTest() override { Shutdown(); }

  // Starts from nothing each time, so a test may call it once per case. The machine is installed
  // before the modules start and before the port write below. LinkPortStart zeroes LptBase,
  // DataPort and StatusPort, so they are assigned after it. Pointers from an earlier Plug dangle
  // once this has run.
  void Boot(machine::PcOptions options) {
    Shutdown();
    options.lpt_bases = {kLpt1, kLpt2, kLpt3};
    pc_ = std::make_unique<machine::EmulatedPc>(options);
    InstallMachine(pc_.get());
    SerialDriverStart();
    LinkPortStart();
    ComUseCount = {};
    LptBase = {0, kLpt1, kLpt2, kLpt3};
    DataPort = kLpt1;
    StatusPort = kLpt1 + 1;
    PortOut(DataPort, 3);
  }

  // Does nothing without a machine, which covers the first Boot. Serial ports are closed while the
  // machine is still installed, and the global machine pointer is cleared before the object behind
  // it is destroyed.
  void Shutdown() {
    if (!pc_) return;
    CloseSerialPorts();
    FreeTransferBuffer();
    InstallMachine(nullptr);
    pc_.reset();
  }

  // The port takes ownership. The returned pointer serves for inspection and is good only while
  // the lines stay plugged in. Writes recorded up to this point are dropped, so data_writes()
  // holds only what the test itself causes.
  template <typename Lines>
  Lines* Plug(std::unique_ptr<Lines> lines, int lpt = 1) {
    Lines* raw = lines.get();
    pc_->lpt(lpt).Plug(std::move(lines));
    raw->clear_writes();
    return raw;
  }
  TwoWirePeer* PlugPeer(TwoWirePeer::Options options = {}) {
    return Plug(std::make_unique<TwoWirePeer>(pc_->clock(), options));
  }

  // Ticks since from, across midnight.
  static std::uint32_t TicksSince(std::uint32_t from) {
    // A day's ticks are added before subtracting so that the unsigned difference cannot go below
    // zero. From 5 ticks before midnight to a count of 22, the sum is 22 + kTicksPerDay -
    // (kTicksPerDay - 5) = 27.
    return (BiosTickCount() + kTicksPerDay - from) % kTicksPerDay;
  }

  std::unique_ptr<machine::EmulatedPc> pc_;
};

machine::PcOptions AtTimeOfDay(std::int64_t ns) {
  machine::PcOptions options;
  options.start_time_of_day_ns = ns;
  return options;
}

// Sending 0x06, bit 0 first: each bit releases, pulls its line, and releases
// again once acknowledged.
TEST_F(LinkPortTest, SendByte_WritesTheBitSequenceOfEachBit) {
  TwoWirePeer* peer = PlugPeer();
  LinkPort link(0);
  link.SendByte(0x06);
  EXPECT_EQ(link.TimedOut, 0);
  // Three writes a bit: bit 0 of 0x06 is 0 and pulls with 1, bits 1 and 2 are 1 and pull with 2.
  // The loop below adds the five remaining zero bits, for 27 writes in all.
  std::vector<std::uint8_t> expected = {3, 1, 3, 3, 2, 3, 3, 2, 3};
  for (int bit = 3; bit < 8; ++bit) expected.insert(expected.end(), {3, 1, 3});
  EXPECT_EQ(peer->data_writes(), expected);
  EXPECT_EQ(peer->received(), std::vector<std::uint8_t>{0x06});
}

TEST_F(LinkPortTest, EveryByteValueCrossesIntactBothWays) {
  TwoWirePeer* peer = PlugPeer();
  LinkPort link(0);
  std::vector<std::uint8_t> all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));

  for (std::uint8_t v : all) {
    link.SendByte(v);
    ASSERT_EQ(link.TimedOut, 0) << "sending " << int{v};
  }
  EXPECT_EQ(peer->received(), all);

  peer->Offer(all);
  for (std::uint8_t v : all) {
    EXPECT_EQ(link.ReceiveByte(), v);
    ASSERT_EQ(link.TimedOut, 0) << "receiving " << int{v};
  }
  EXPECT_EQ(pc_->lpt(1).data(), 3);
}

// A sender offering a bit on status values given by the script; the PC's
// answer to each bit and its release are what the script waits for.
std::vector<ScriptedLines::Step> OfferBits(std::uint8_t value, std::uint8_t zero_status) {
  // Each step holds a status to show and the data value that moves the script on. A one shows 0x10
  // until the PC writes 1, a zero shows zero_status until it writes 2, and both then show 0x30
  // until it writes 3. For 0xA5 the first steps are {0x10, 1}, {0x30, 3}, {zero_status, 2}, {0x30,
  // 3}.
  std::vector<ScriptedLines::Step> steps;
  for (int i = 0; i < 8; ++i) {
    const bool one = (value >> i) & 1;
    steps.push_back(
        {one ? std::uint8_t{0x10} : zero_status, one ? std::uint8_t{1} : std::uint8_t{2}});
    steps.push_back({0x30, 3});
  }
  // The handshake writes only 1, 2 and 3, so 0xFF is never matched and the lines stay idle after
  // the last bit.
  steps.push_back({0x30, 0xFF});
  return steps;
}

TEST_F(LinkPortTest, ReceiveByte_TakesLineOneLowOrBothLowAsZeroAndAnswersTwo) {
  static const struct {
    std::uint8_t value;
    std::uint8_t zero_status;
  } kCases[] = {{0x00, 0x00}, {0x00, 0x20}, {0xA5, 0x00}, {0x5A, 0x20}, {0xFF, 0x00}};
  for (const auto& c : kCases) {
    Boot({});
    ScriptedLines* lines = Plug(std::make_unique<ScriptedLines>(OfferBits(c.value, c.zero_status)));
    LinkPort link(0);
    const std::uint8_t got = link.ReceiveByte();
    const std::string where = "value " + std::to_string(c.value) + ", zero offered as status " +
                              std::to_string(c.zero_status);
    EXPECT_EQ(link.TimedOut, 0) << where;
    EXPECT_EQ(got, c.value) << where;
    // Two writes a bit: the answer, 1 for a one and 2 for a zero, then the release. Unlike
    // sending, receiving has no release before the bit.
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 8; ++i)
      expected.insert(expected.end(),
                      {((c.value >> i) & 1) ? std::uint8_t{1} : std::uint8_t{2}, std::uint8_t{3}});
    EXPECT_EQ(lines->data_writes(), expected) << where;
  }
}

TEST_F(LinkPortTest, PeerThatAcknowledgesAndNeverReleasesFailsTheByteWithLinesReleased) {
  for (const bool sending : {true, false}) {
    Boot({});
    // The peer's acknowledgement gets the first wait past its end, so it is the wait for the
    // release that has to time out.
    TwoWirePeer* peer = PlugPeer({.never_release = true});
    if (!sending) peer->Offer({0x00});
    LinkPort link(0);
    const std::uint32_t start = BiosTickCount();
    if (sending) {
      link.SendByte(0x06);
    } else {
      link.ReceiveByte();
    }
    const char* where = sending ? "sending" : "receiving";
    EXPECT_EQ(link.TimedOut, 255) << where;
    EXPECT_EQ(pc_->lpt(1).data(), 3) << where;
    // The wait gives up at the first count above 26. Exactly 27 also shows that only one wait ran
    // out and that the remaining bits were not tried.
    EXPECT_EQ(TicksSince(start), 27u) << where;
    ASSERT_FALSE(peer->data_writes().empty());
    EXPECT_EQ(peer->data_writes().back(), 3) << where;
  }
}

// Start times of day: noon, and moments before midnight such that the byte's
// 27 ticks span the tick count's return to 0.
constexpr std::int64_t kStartTimesNs[] = {
    12 * 3600 * machine::kNsPerSecond,
    machine::kNsPerDay - 700 * machine::kNsPerMs,
    machine::kNsPerDay - 30 * machine::kNsPerMs,
    machine::kNsPerDay - 1500 * machine::kNsPerMs,
};

TEST_F(LinkPortTest, ReceiveByte_IdleLineTimesOutAfterMoreThan26TicksAlsoAcrossMidnight) {
  for (std::int64_t start_ns : kStartTimesNs) {
    Boot(AtTimeOfDay(start_ns));
    // A peer that speaks up long after the time-out, so that a wait that never
    // ends shows as a byte received instead of a hang.
    TwoWirePeer* late = PlugPeer({.silent_until_ns = 3 * machine::kNsPerSecond});
    late->Offer({0x42});
    LinkPort link(0);
    const std::uint32_t start = BiosTickCount();
    link.ReceiveByte();
    EXPECT_EQ(link.TimedOut, 255) << "start at " << start_ns << " ns";
    // The remainder taken in TicksSince keeps this at 27 for the starts where the count returns to
    // 0 on the way.
    EXPECT_EQ(TicksSince(start), 27u) << "start at " << start_ns << " ns";
    EXPECT_EQ(pc_->lpt(1).data(), 3) << "start at " << start_ns << " ns";
  }
}

TEST_F(LinkPortTest, ReceiveByte_ByteOfferedInTheLastAllowedTickArrives) {
  for (std::int64_t start_ns : kStartTimesNs) {
    Boot(AtTimeOfDay(start_ns));
    // The moment, on the machine's clock, when the tick count first reads
    // start + 26.
    const std::uint32_t start = BiosTickCount();
    // The first machine only measures. Stepping by 1 ms finds the start of tick 26 to within a
    // millisecond, and the second machine boots at the same time of day so that offer_ns falls in
    // the same tick there.
    std::int64_t offer_ns = pc_->clock().NowNs();
    while (TicksSince(start) < 26) {
      offer_ns += machine::kNsPerMs;
      pc_->RunUntil(offer_ns);
    }
    Boot(AtTimeOfDay(start_ns));
    TwoWirePeer* peer = PlugPeer({.silent_until_ns = offer_ns});
    peer->Offer({0x5C});
    LinkPort link(0);
    EXPECT_EQ(link.ReceiveByte(), 0x5C) << "start at " << start_ns << " ns";
    EXPECT_EQ(link.TimedOut, 0) << "start at " << start_ns << " ns";
  }
}

// A time-out rule of a derived class reaches every wait loop.
class CountedTimeout final : public LinkPort {
 public:
  explicit CountedTimeout(int allowed_polls) : LinkPort(0), allowed_polls_(allowed_polls) {}
  // Each call overwrites TimedOut, so the wait goes on while calls_ is within the allowance. With
  // 5 allowed, calls 1 to 5 give 0 and the sixth gives 255. calls_ keeps counting across
  // operations until a test resets it.
  void CheckTimeout() override {
    ++calls_;
    TimedOut = calls_ > allowed_polls_ ? 255 : 0;
  }
  int calls_ = 0;

 private:
  int allowed_polls_;
};

TEST_F(LinkPortTest, WaitLoopsCallTheVirtualCheckTimeout) {
  // Nothing is plugged in, so no bit is offered and none is acknowledged. Only the override can
  // end these waits, and six calls show that each operation stops at its first expired wait.
  CountedTimeout link(5);
  link.ReceiveByte();
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(link.calls_, 6);
  link.calls_ = 0;
  link.SendByte(0x01);
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(link.calls_, 6);
  EXPECT_EQ(pc_->lpt(1).data(), 3);
}

TEST_F(LinkPortTest, Constructor_SetsTheTi86DefaultsOnTheParallelCable) {
  LinkPort link(0);
  EXPECT_EQ(link.MachineId, 0x86);
  EXPECT_EQ(link.StartTicks, 0);
  EXPECT_FALSE(link.UseSerial);
  EXPECT_EQ(link.ComPort, 0);
  EXPECT_EQ(link.TimedOut, 0);
  EXPECT_EQ(link.FormatFlag, 0);
  // An object on the parallel cable must not count as a user of a COM port.
  EXPECT_EQ(ComUseCount, (std::array<std::uint8_t, 5>{}));
}

// The subtraction wraps in 8 bits: 0x03 - 0x80 goes out as 0x83.
TEST_F(LinkPortTest, SendHeader_SendsMachineIdLessEightyCommandAndZeroLength) {
  static const struct {
    std::uint8_t machine_id;
    std::uint8_t command;
    std::vector<std::uint8_t> wire;
  } kCases[] = {
      {0x86, 0x68, {0x06, 0x68, 0x00, 0x00}},
      {0x86, 0x56, {0x06, 0x56, 0x00, 0x00}},
      {0x85, 0x09, {0x05, 0x09, 0x00, 0x00}},
      {0x03, 0x92, {0x83, 0x92, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    Boot({});
    TwoWirePeer* peer = PlugPeer();
    LinkPort link(0);
    link.MachineId = c.machine_id;
    link.SendHeader(c.command);
    EXPECT_EQ(link.TimedOut, 0) << "machine id " << int{c.machine_id};
    EXPECT_EQ(peer->received(), c.wire) << "machine id " << int{c.machine_id};
  }
}

TEST_F(LinkPortTest, SendHeader_StopsAtTheFirstByteThatTimesOut) {
  // The status stays at 0x30, so the first bit is never acknowledged. The header starts with 0x06,
  // whose bit 0 is 0, hence the writes 3, 1, 3. A second byte would add writes and another 27
  // ticks.
  ScriptedLines* lines =
      Plug(std::make_unique<ScriptedLines>(std::vector<ScriptedLines::Step>{{0x30, 0xFF}}));
  LinkPort link(0);
  const std::uint32_t start = BiosTickCount();
  link.SendHeader(0x68);
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(lines->data_writes(), (std::vector<std::uint8_t>{3, 1, 3}));
  EXPECT_EQ(TicksSince(start), 27u);
}

TEST_F(LinkPortTest, ReceiveHeader_ChecksTheMachineIdAndWritesOnlyTheLengthsThatArrived) {
  static const struct {
    const char* what;
    std::vector<std::uint8_t> offered;
    std::uint8_t timed_out;
    std::uint8_t command;  // checked when the command byte arrived
    int lo;                // -1: left untouched
    int hi;
    // A foreign ID stops the read after one byte, which leaves 3 of the 4 offered.
    std::size_t left_unread;
  } kCases[] = {
      {"ack", {0x86, 0x56, 0x00, 0x00}, 0, 0x56, 0x00, 0x00, 0},
      {"ack with length", {0x86, 0x56, 0x0C, 0x01}, 0, 0x56, 0x0C, 0x01, 0},
      {"foreign machine id", {0x83, 0x56, 0x00, 0x00}, 1, 0, -1, -1, 3},
      {"silent after the command", {0x86, 0x15}, 255, 0x15, -1, -1, 0},
      {"silent after length low", {0x86, 0x15, 0x34}, 255, 0x15, 0x34, -1, 0},
      {"silent", {}, 255, 0, -1, -1, 0},
  };
  for (const auto& c : kCases) {
    Boot({});
    TwoWirePeer* peer = PlugPeer();
    peer->Offer(c.offered);
    LinkPort link(0);
    std::uint8_t lo = 0xEE;
    std::uint8_t hi = 0xEE;
    const std::uint8_t command = link.ReceiveHeader(&lo, &hi);
    EXPECT_EQ(link.TimedOut, c.timed_out) << c.what;
    // The returned command means something only if its byte was read, which takes two offered
    // bytes and a matching machine ID.
    if (c.offered.size() >= 2 && c.timed_out != 1) {
      EXPECT_EQ(command, c.command) << c.what;
    }
    EXPECT_EQ(lo, c.lo < 0 ? 0xEE : c.lo) << c.what;
    EXPECT_EQ(hi, c.hi < 0 ? 0xEE : c.hi) << c.what;
    EXPECT_EQ(peer->bytes_left(), c.left_unread) << c.what;
  }
}

TEST_F(LinkPortTest, SerialObjectsShareTheComPortAndTheLastOneClosesIt) {
  auto first = std::make_unique<LinkPort>(2);
  EXPECT_TRUE(first->UseSerial);
  EXPECT_EQ(first->ComPort, 2);
  EXPECT_EQ(first->MachineId, 0x86);
  auto second = std::make_unique<LinkPort>(2);
  EXPECT_EQ(ComUseCount[2], 2);
  // Taken after both objects exist, so text printed while opening is excluded. The first
  // destructor must add nothing, and the second adds just the closing message.
  const std::string before = pc_->screen().transcript();
  first.reset();
  EXPECT_EQ(pc_->screen().transcript(), before);
  EXPECT_EQ(ComUseCount[2], 1);
  second.reset();
  EXPECT_EQ(pc_->screen().transcript(), before + "port closed : 2\n");
  EXPECT_EQ(ComUseCount[2], 0);
}

TEST_F(LinkPortTest, SerialByteOperationsLeaveTheParallelPortAlone) {
  TwoWirePeer* peer = PlugPeer();
  // Bait: if the serial paths touched LPT1, this byte would be consumed or the peer would record
  // reads and writes.
  peer->Offer({0x86});
  LinkPort link(1);
  link.SendByte(0x06);
  EXPECT_EQ(link.TimedOut, 0);
  // Nothing is plugged into COM1, so nothing ever arrives.
  const std::uint32_t start = BiosTickCount();
  link.ReceiveByte();
  EXPECT_EQ(link.TimedOut, 255);
  EXPECT_EQ(TicksSince(start), 27u);
  EXPECT_TRUE(peer->data_writes().empty());
  EXPECT_EQ(peer->status_reads(), 0);
  EXPECT_EQ(peer->bytes_left(), 1u);
}

TEST_F(LinkPortTest, LinkPortStart_AllocatesTheBufferAndResetsThePorts) {
  ASSERT_NE(TransferBuffer, nullptr);
  // Marks the last byte so that the next start has to hand out a zeroed buffer over its full
  // length.
  TransferBuffer[kTransferBufferSize - 1] = 0x55;
  LinkPortStart();
  ASSERT_NE(TransferBuffer, nullptr);
  EXPECT_EQ(TransferBuffer[kTransferBufferSize - 1], 0);
  EXPECT_EQ(DataPort, 0);
  EXPECT_EQ(StatusPort, 0);
  EXPECT_EQ(LptBase, (std::array<std::uint16_t, 4>{}));
  FreeTransferBuffer();
  EXPECT_EQ(TransferBuffer, nullptr);
  FreeTransferBuffer();  // a second exit path frees nothing twice
}

}  // namespace
