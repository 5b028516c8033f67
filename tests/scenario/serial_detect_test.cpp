// Cable detection on the serial ports: a calculator behind a GraphLink cable
// on COM3 (which shares line 3 with COM2 and COM4), and nothing anywhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "port/uart.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

namespace scenario {
namespace {

using machine::EmulatedPc;

// Every COM port released: closed, its lines down, the vectors back and the
// interrupt lines masked again.
void ExpectSerialPortsReleased(EmulatedPc& pc) {
  for (int n = 1; n <= 4; ++n) {
    EXPECT_FALSE(UartPorts[n].Open) << "COM" << n;
    EXPECT_EQ(pc.uart(n)->modem_control(), 0) << "COM" << n;
    EXPECT_EQ(pc.uart(n)->interrupt_enable(), 0) << "COM" << n;
  }
  EXPECT_EQ(pc.GetInterruptVector(0x0B), EmulatedPc::StandInHandler(0x0B));
  EXPECT_EQ(pc.GetInterruptVector(0x0C), EmulatedPc::StandInHandler(0x0C));
  EXPECT_EQ(pc.pic().mask() & 0x18, 0x18);
}

TEST(SerialDetect, CalculatorOnCom3IsFoundAfterCom1AndCom2AndSaved) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no serial driver (build32_serial_test)";
  CalcRig r(0);
  r.rig().pc().PlugSerial(3, std::make_unique<vcalc::GraphLinkEnd>(r.calc().engine()));
  r.SetIni("DETECT");
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Detecting cable ....\n"
            ".port closed : 1\n"
            ".port closed : 2\n"
            "\n"
            "port closed : 3\n"
            "Detected cable on COM3\n"
            "Using port DETECT\n"
            "Warning : Using Graphlink cable, support not fully tested! may cause problems.\n"
            "          please E-Mail me telling me if it worked, if it worked first time etc!\n"
            "          this is urgent as I do not own a GrpahLink cable.\n"
            "\n"
            "  Please press a key or wait 5 seconds\n"
            "Opening Port . Done\n"
            "Entries in directory = 0\n" +
                kTableHead + kRule + "\nCalc Mem free = 70000\n");
  EXPECT_EQ(r.Ini(), IniWithPort("COM3"));
  // Two ready checks reached the calculator: detection's and the opening's.
  EXPECT_EQ(Occurrences(r.calc().wire_log().Hex(vcalc::Direction::kFromPc), "06 68 00 00"), 2);
  ExpectSerialPortsReleased(r.rig().pc());
}

TEST(SerialDetect, NothingConnectedShowsEachComPortClosedAndReleasesThemAll) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no serial driver (build32_serial_test)";
  CalcRig r(0);
  r.SetIni("DETECT");
  EXPECT_EQ(r.Run("d"), 255);
  const std::string console = r.Console();
  EXPECT_NE(console.find("Detecting cable ....\n"
                         ".port closed : 1\n"
                         ".port closed : 2\n"
                         ".port closed : 3\n"
                         ".port closed : 4\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("\nNo Cable Detected!\n"), std::string::npos) << console;
  ExpectSerialPortsReleased(r.rig().pc());
}

}  // namespace
}  // namespace scenario
