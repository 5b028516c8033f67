// The whole program over a serial GraphLink cable on COM2: directory, receive
// of a large variable and its send back, against the virtual TI-86.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/serial_line.h"
#include "platform/vectors.h"
#include "port/uart.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

namespace scenario {
namespace {

constexpr std::int64_t kCharNs = 1'041'666;  // one character at 9600 8N1

const std::string kSerialWarning =
    "Warning : Using Graphlink cable, support not fully tested! may cause problems.\n"
    "          please E-Mail me telling me if it worked, if it worked first time etc!\n"
    "          this is urgent as I do not own a GrpahLink cable.\n"
    "\n"
    "  Please press a key or wait 5 seconds\n";

// The virtual TI-86 behind a GraphLink cable on COM n.
class SerialRig : public CalcRig {
 public:
  explicit SerialRig(int com) : CalcRig(0) {
    rig().pc().PlugSerial(com, std::make_unique<vcalc::GraphLinkEnd>(calc().engine()));
  }
};

struct Turn {
  vcalc::Direction direction;
  std::size_t first;  // index into the wire log
  std::size_t count;
};

std::vector<Turn> Turns(const std::vector<vcalc::WireByte>& log) {
  std::vector<Turn> turns;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (turns.empty() || turns.back().direction != log[i].direction) {
      turns.push_back({log[i].direction, i, 0});
    }
    ++turns.back().count;
  }
  return turns;
}

TEST(SerialTransfer, DirectoryOverCom2ListsTheCalculator) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no serial driver (build32_serial_test)";
  SerialRig r(2);
  r.SetIni("COM2");
  r.Store({{"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41})},
           {"PROG", vcalc::kTypeProgram, {6, 0, 'D', 'i', 's', 'p', ' ', '1'}}});
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(), "Getting Directory\n\nUsing port COM2\n" + kSerialWarning +
                             "Opening Port . Done\n"
                             "Entries in directory = 2\n" +
                             kTableHead + EntryLine(0, "A", 10, "Real") +
                             EntryLine(1, "PROG", 8, "Prgm") + kRule + "\nCalc Mem free = 70000\n");
  EXPECT_EQ(r.calc().wire_log().Hex().substr(0, 23), "06 68 00 00 86 56 00 00");
  // The exit closed the port and gave line 3 back.
  EXPECT_FALSE(UartPorts[2].Open);
  EXPECT_EQ(r.rig().pc().uart(2)->modem_control(), 0);
  EXPECT_EQ(r.rig().pc().GetInterruptVector(0x0B), machine::EmulatedPc::StandInHandler(0x0B));
  EXPECT_NE(r.rig().pc().pic().mask() & 0x08, 0);
}

TEST(SerialTransfer, TenKilobyteVariableGoesToAFileAndBackIntactAtTheCablesPace) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no serial driver (build32_serial_test)";
  const vcalc::Variable big = Sized("BIG", vcalc::kTypeString, 10240);
  std::int64_t receive_ns = 0;
  std::int64_t receive_wire_ns = 0;
  {
    SerialRig r(2);
    r.SetIni("COM2");
    r.Store({{"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41})}, big});
    ASSERT_EQ(r.Run("r big.86g =BIG"), 0) << r.Console();
    EXPECT_EQ(r.rig().dir().Read("big.86g"), SavedFile({big}, false));

    // From the PC's request for the variable to its last acknowledgement: the
    // bytes of both ends at the cable's pace.
    const auto& log = r.calc().wire_log().bytes();
    const std::vector<Turn> turns = Turns(log);
    std::size_t data = 0;
    while (data < turns.size() &&
           !(turns[data].direction == vcalc::Direction::kToPc && turns[data].count > 10000)) {
      ++data;
    }
    ASSERT_LT(data + 1, turns.size()) << "no DATA packet with the variable";
    std::size_t request = data;
    while (request > 0 && !(turns[request].direction == vcalc::Direction::kFromPc &&
                            log[turns[request].first + 1].value == 0xA2)) {
      --request;
    }
    const std::size_t first = turns[request].first;
    const std::size_t last = turns[data + 1].first + turns[data + 1].count - 1;
    receive_ns = log[last].at_ns - (log[first].at_ns - kCharNs);
    receive_wire_ns = static_cast<std::int64_t>(last - first + 1) * kCharNs;
  }
  EXPECT_LE(receive_ns, receive_wire_ns * 12 / 10)
      << "receive took " << receive_ns / 1'000'000 << " ms for " << receive_wire_ns / 1'000'000
      << " ms of wire time";

  SerialRig back(2);
  back.SetIni("COM2");
  back.rig().dir().Write("big.86g", SavedFile({big}, false));
  ASSERT_EQ(back.Run("x big.86g =ALL"), 0) << back.Console();
  ASSERT_NE(back.memory().Find("BIG"), nullptr);
  EXPECT_EQ(*back.memory().Find("BIG"), big);
}

}  // namespace
}  // namespace scenario
