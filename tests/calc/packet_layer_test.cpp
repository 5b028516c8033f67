/*
 * Checks how the link reads packets from the calculator: checksum errors, progress calls, machine
 * ids, time-outs and the layouts of a variable header. PacketLayerTest stores a variable in the
 * virtual calculator, sets a fault and lets StartReceive run the exchange up to the DATA header,
 * so that a test sees just the data packet and the answer to it. VarHeaderTest plugs a
 * ScriptedCalc into the port instead and feeds the link hand-made packets. The tests then compare
 * the bytes on the wire, the recorded progress and the fields the link has filled in.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "calc/link_rig.h"
#include "calc/scripted_calc.h"
#include "vcalc/wire_log.h"

namespace calc_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PacketLayerTest : public LinkRig {
 public:
  // Runs the receive of a variable up to the header of its DATA packet, as
  // ReceiveVariableToFile does, and clears the wire log and the progress.
  void StartReceive(std::string_view name) {
    DirEntry entry;
    entry.Name = name;
    entry.NameLength = static_cast<std::uint8_t>(name.size());
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    link_->RequestVariable(entry);
    link_->ReceivePacketHeader();  // the calculator's ACK
    ASSERT_EQ(link_->ReceivePacketHeader(), kCmdVar);
    link_->ReceiveVarHeader();
    link_->SendHeader(kCmdCts);
    // Takes the calculator's answer to the CTS. The two bytes returned are not used, but this
    // header has to be read before the DATA header can be.
    link_->ReceiveHeader(&lo, &hi);
    ASSERT_EQ(link_->ReceivePacketHeader(), kCmdData);
    ASSERT_EQ(link_->TimedOut, 0);
    ClearWire();
    RecordedProgress().clear();
  }
};

TEST_F(PacketLayerTest, ReceiveDataPacket_BadChecksumIsAnsweredWithErrAndReread) {
  Store("X", vcalc::kTypeReal, kRealTau);
  Fault("bad-checksum:2");  // the VAR packet is the first with data
  StartReceive("X");
  link_->ReceiveDataPacket();
  EXPECT_EQ(link_->TimedOut, 0);
  const std::vector<std::string> turns = Lines(Turns());
  ASSERT_EQ(turns.size(), 4u) << Turns();
  EXPECT_TRUE(vcalc::HexMatches(turns[0].substr(3), Hex(kRealTau) + " xx xx")) << turns[0];
  EXPECT_NE(turns[0].substr(3), Hex(kRealTau + Word(Sum16(kRealTau))))
      << "the checksum was not spoiled";
  EXPECT_EQ(turns[1], "PC 06 5A 00 00");
  // The repeat carries the 10 data bytes and the checksum but no second packet header, so the
  // reread must start at the data.
  EXPECT_EQ(turns[2], "TI " + Hex(kRealTau + Word(Sum16(kRealTau))));
  EXPECT_EQ(turns[3], "PC 06 56 00 00");
  EXPECT_EQ(Buffer(10), kRealTau);
  Progress twice = ProgressFor(10);
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_EQ(ProgressText(RecordedProgress()), ProgressText(twice));
}

TEST_F(PacketLayerTest, ReceiveDataPacket_TwoBadChecksumsGiveThreeProgressSequences) {
  std::string data;
  // The factor 7 is odd, so the 160 bytes all differ modulo 256 and a lost or shifted byte shows
  // in the buffer; at i = 37 the value 259 wraps to 3.
  for (int i = 0; i < 160; ++i) data.push_back(static_cast<char>(i * 7));
  Store("L1", vcalc::kTypeRealList, data);
  // Spoils two packets in a row from the second on: the DATA packet and its first repeat. The
  // third reading is good, hence 5A, 5A, 56 from the PC.
  Fault("bad-checksum:2:2");
  StartReceive("L1");
  link_->ReceiveDataPacket();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(FromPc(), "06 5A 00 00 06 5A 00 00 06 56 00 00");
  EXPECT_EQ(Buffer(160), data);
  Progress thrice;
  for (int i = 0; i < 3; ++i) {
    const Progress one = ProgressFor(160);
    thrice.insert(thrice.end(), one.begin(), one.end());
  }
  EXPECT_EQ(ProgressText(RecordedProgress()), ProgressText(thrice));
}

TEST_F(PacketLayerTest, ReceiveVarHeader_BadChecksumIsAnsweredWithErrAndReread) {
  Store("PROG1", vcalc::kTypeProgram, Bytes("02 00 41 42"));
  Fault("bad-checksum:1");
  DirEntry entry;
  entry.Name = "PROG1";
  entry.NameLength = 5;
  link_->RequestVariable(entry);
  link_->ReceivePacketHeader();
  ASSERT_EQ(link_->ReceivePacketHeader(), kCmdVar);
  ClearWire();
  link_->ReceiveVarHeader();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(FromPc(), "06 5A 00 00 06 56 00 00");
  EXPECT_EQ(link_->Header.Name.str(), "PROG1");
  EXPECT_EQ(link_->Header.NameLength, 5);
  EXPECT_EQ(link_->Header.TypeId, vcalc::kTypeProgram);
  EXPECT_EQ(link_->Header.HeaderLength, 9);
}

TEST_F(PacketLayerTest, ReceiveDataPacket_ProgressCallsFollowThePacketLength) {
  static const struct {
    int size;
    // Expected calls as (total,done). The first comes before the data, the next after 80 bytes,
    // then one per further 79, and a closing one at the end. So 160 gives 0, 80, 159, 160. Where a
    // step falls on the end, as with 80 or with 238 = 80 + 79 + 79, the last call appears twice.
    const char* calls;
  } kCases[] = {
      {0, "(0,0)(0,0)"},
      {1, "(1,0)(1,1)"},
      {79, "(79,0)(79,79)"},
      {80, "(80,0)(80,80)(80,80)"},
      {160, "(160,0)(160,80)(160,159)(160,160)"},
      {238, "(238,0)(238,80)(238,159)(238,238)(238,238)"},
      {239, "(239,0)(239,80)(239,159)(239,238)(239,239)"},
  };
  for (const auto& c : kCases) {
    Restart();
    Store("S", vcalc::kTypeString, std::string(static_cast<std::size_t>(c.size), 'q'));
    StartReceive("S");
    link_->ReceiveDataPacket();
    EXPECT_EQ(link_->TimedOut, 0) << "size " << c.size;
    EXPECT_EQ(ProgressText(RecordedProgress()), c.calls) << "size " << c.size;
    EXPECT_EQ(FromPc(), "06 56 00 00") << "size " << c.size;
  }
}

TEST_F(PacketLayerTest, ReplyToAnotherMachineIdUsesItAndLaterHeadersExpectIt) {
  Store("X", vcalc::kTypeReal, kRealTau);
  Fault("machine-id:85");
  StartReceive("X");
  EXPECT_EQ(link_->MachineId, 0x85);
  link_->ReceiveDataPacket();
  EXPECT_EQ(link_->TimedOut, 0);
  // The answer carries the calculator's id less 0x80: 0x85 gives 0x05 in place of the usual 0x06.
  EXPECT_EQ(FromPc(), "05 56 00 00");
  EXPECT_EQ(Buffer(10), kRealTau);
  // The whole exchange so far answered with 0x05.
  // A directory listing now expects 0x85 in the calculator's headers...
  link_->ReadDirectory();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->CalcDirLast, 0);
  // ...which an object still expecting 0x86 refuses.
  Ti86Link fresh(0);
  fresh.ReadDirectory();
  EXPECT_EQ(fresh.TimedOut, 1);
}

TEST_F(PacketLayerTest, TimeOutInTheMiddleOfAPacketSendsNothingMore) {
  for (const char* stop : {"stop-after:0", "stop-after:4", "stop-after:9.5", "stop-after:11"}) {
    Restart();
    Store("X", vcalc::kTypeReal, kRealTau);
    StartReceive("X");
    // Set after StartReceive so that the stop falls inside the DATA packet. 12 bytes are still
    // due, 10 of data and 2 of checksum, and the four stops lie below that.
    Fault(stop);
    link_->ReceiveDataPacket();
    EXPECT_EQ(link_->TimedOut, 255) << stop;
    EXPECT_EQ(FromPc(), "") << stop;
    EXPECT_EQ(ProgressText(RecordedProgress()), "(10,0)") << stop;
  }
}

// Variable headers the virtual TI-86 never sends, from a scripted far end.
class VarHeaderTest : public CalcRig {
 public:
  VarHeaderTest() {
    auto lines = std::make_unique<ScriptedCalc>(pc_.clock());
    script_ = lines.get();
    pc_.lpt(1).Plug(std::move(lines));
    ReleaseLines();
  }
  // Takes the scripted calculator off the port while pc_, whose clock it was given, still exists;
  // the base class goes after this body.
  ~VarHeaderTest() override { pc_.lpt(1).Plug(std::make_unique<machine::NoLines>()); }
  ScriptedCalc* script_ = nullptr;
};

TEST_F(VarHeaderTest, ReceiveVarHeader_ReadsThePacketLengthAndTakesTheNameByLayout) {
  static const struct {
    std::uint8_t id;
    const char* data;
    const char* name;
    // Expected Header.NameLength, which can differ from the length of name: it counts a zero byte
    // that is left out of the name, and it is 8 where the packet gives no length.
    int name_length;
    int type;
  } kCases[] = {
      // Padded name field: blanks, letters or zero bytes after the name.
      {0x86, "0A 00 00 01 41 20 20 20 20 20 20 20", "A", 1, 0x00},
      {0x86, "0A 00 00 01 41 5A 5A 5A 5A 5A 5A 5A", "A", 1, 0x00},
      {0x86, "0A 00 00 01 41 00 00 00 00 00 00 00", "A", 1, 0x00},
      // Short form, and a length other than 12 with bytes after the name field.
      {0x86, "0A 00 12 05 50 52 4F 47 31", "PROG1", 5, 0x12},
      {0x86, "0A 00 12 02 41 42 20 20 20 20 20 20 FF FE", "AB", 2, 0x12},
      // Zero bytes inside the name are left out.
      {0x86, "0A 00 00 03 41 00 42", "AB", 3, 0x00},
      // A name length above 8: every byte read, the first 8 kept.
      {0x86, "0A 00 0C 0A 41 42 43 44 45 46 47 48 49 4A", "ABCDEFGH", 8, 0x0C},
      {0x85, "0A 00 04 02 4C 31", "L1", 2, 0x04},
      {0x89, "0A 00 04 02 4C 31", "L1", 2, 0x04},
      // No name-length byte: the name follows the type, up to 9 bytes long.
      {0x82, "0A 00 05 41 42 43 00 00 00 00 00 00", "ABC", 8, 0x05},
      {0x83, "0A 00 05 41 42 43 44 45 46 47 48 49", "ABCDEFGH", 8, 0x05},
      // Another machine: the TI-86 layout.
      {0x95, "0A 00 0C 01 41 20 20 20 20 20 20 20", "A", 1, 0x0C},
      // No data at all: no name, checksum 0.
      {0x95, "", "", 8, 0x00},
  };
  for (const auto& c : kCases) {
    const std::string what = "id " + std::to_string(c.id) + " data " + c.data;
    // A link keeps the id it last took and expects it from then on, so each case starts with a
    // fresh link and a far end that has received nothing.
    link_ = std::make_unique<Ti86Link>(0);
    auto lines = std::make_unique<ScriptedCalc>(pc_.clock());
    script_ = lines.get();
    pc_.lpt(1).Plug(std::move(lines));
    ReleaseLines();
    const std::string data = Bytes(c.data);
    std::string packet{static_cast<char>(c.id), kCmdVar};
    packet += Word(static_cast<std::uint16_t>(data.size())) + data + Word(Sum16(data));
    script_->Answer(0, packet);
    ASSERT_EQ(link_->ReceivePacketHeader(), kCmdVar) << what;
    EXPECT_EQ(link_->MachineId, c.id) << what;
    EXPECT_EQ(link_->PacketLength, data.size()) << what;
    link_->ReceiveVarHeader();
    EXPECT_EQ(link_->TimedOut, 0) << what;
    EXPECT_EQ(link_->Header.Name.str(), c.name) << what;
    EXPECT_EQ(link_->Header.NameLength, c.name_length) << what;
    EXPECT_EQ(link_->Header.HeaderLength, c.name_length + 4) << what;
    EXPECT_EQ(link_->Header.TypeId, c.type) << what;
    const std::string reply{static_cast<char>(c.id - 0x80), kCmdAck, 0, 0};
    EXPECT_EQ(Hex(script_->ReceivedBytes()), Hex(reply)) << what;
    // The whole packet must be consumed, including name bytes past the eighth and filler; a
    // leftover would be read as the next header.
    EXPECT_EQ(script_->left(), 0u) << what;
  }
}

TEST_F(VarHeaderTest, ReceivePacketHeader_KeepsTheBytesThatArrivedBeforeATimeOut) {
  link_->PacketLength = 0xABCD;
  // Three of the four header bytes. The high byte of the length is missing, so the test can check
  // just the low one.
  script_->Answer(0, Bytes("85 15 34"));
  link_->ReceivePacketHeader();
  EXPECT_EQ(link_->TimedOut, 255);
  EXPECT_EQ(link_->MachineId, 0x85);
  EXPECT_EQ(link_->PacketLength & 0xFF, 0x34);
  EXPECT_TRUE(script_->received().empty());
}

}  // namespace
}  // namespace calc_test
