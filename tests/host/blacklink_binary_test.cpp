// The built programs with a black serial cable on LPT1: the tty is one side of
// a pseudo-terminal pair, and the modem-line stand-in wires its DTR, RTS, DSR
// and CTS to the virtual TI-86's two-wire end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/binary_run.h"
#include "host/standin_run.h"
#include "support/temp_dir.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace testing_support {
namespace {

const std::string kProgram = KAVIK_TI_BINARY;
const std::string kProgram32 = KAVIK_TI32_BINARY;

class BlackLinkBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    tty_ = name;
    dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n");
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  BinaryResult Run(const std::string& program, const std::vector<std::string>& args,
                   EnvSettings extra = {}) {
    EnvSettings env = ModemStandIn(tty_, NoPorts({{"KAVIK_STANDIN_MEMORY", dir_.PathOf("calc.86g")},
                                                  {"KAVIK_LPT1", "blacklink:" + tty_}}));
    for (const auto& [name, value] : extra) env[name] = value;
    return RunBinary(program, args, dir_.path(), env, 120'000);
  }

  TempDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string tty_;
};

TEST_F(BlackLinkBinaryTest, DetectionDirectoryReceiveAndSendWorkOverTheModemLines) {
  dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=DETECT\r\nCalculator=TI-86\r\n");
  BinaryResult listed = Run(kProgram, {"d"});
  ASSERT_FALSE(listed.timed_out);
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("Detected cable on LPT1"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Entries in directory = 11"), std::string::npos) << listed.out;
  EXPECT_NE(dir_.Read("kavik-ti.ini").find("Port=LPT1"), std::string::npos);

  BinaryResult received = Run(kProgram, {"r", "got.86g", "=PROG1", "=PIC1"});
  ASSERT_EQ(received.exit_code, 0) << received.out << received.err;
  ExpectDemoVariables(dir_.PathOf("got.86g"), {"PROG1", "PIC1"});
  const vcalc::Memory demo = vcalc::DemoMemory();

  vcalc::Memory without = demo;
  without.Remove("PIC1");
  ASSERT_TRUE(vcalc::SaveMemory(dir_.PathOf("calc.86g"), without));
  BinaryResult sent = Run(kProgram, {"x", "got.86g", "=PIC1"});
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  vcalc::Memory calc;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("calc.86g"), &calc));
  ASSERT_NE(calc.Find("PIC1"), nullptr);
  EXPECT_EQ(*calc.Find("PIC1"), *demo.Find("PIC1"));
}

TEST_F(BlackLinkBinaryTest, DetectionFindsTheCableOfACalculatorSwitchedOffByItsLoopBack) {
  dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=DETECT\r\nCalculator=TI-86\r\n");
  BinaryResult run = Run(kProgram, {"d"}, {{"KAVIK_STANDIN_FAULT", "off"}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_NE(run.out.find("Detected Link Cable on LPT1"), std::string::npos) << run.out;
  EXPECT_NE(dir_.Read("kavik-ti.ini").find("Port=LPT1"), std::string::npos);
}

TEST_F(BlackLinkBinaryTest, TheThirtyTwoBitProgramDrivesTheBlackCableToo) {
  BinaryResult listed = Run(kProgram32, {"d"});
  ASSERT_FALSE(listed.timed_out);
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("GREET"), std::string::npos) << listed.out;
}

TEST_F(BlackLinkBinaryTest, ATtyThatCannotCarryTheCableEndsTheRunWithItsCause) {
  const std::string lines_cause =
      "its modem lines cannot be switched: the black cable needs a serial port that drives DTR "
      "and RTS and reads DSR and CTS (a PC's own port; most USB-serial adapters cannot, or not "
      "fast enough)\n";
  struct Case {
    EnvSettings env;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"KAVIK_STANDIN_MODEM", "stuck"}},
       "kavik-ti: cannot switch the modem lines of " + tty_ + " for LPT1: Input/output error; " +
           lines_cause},
      {{{"KAVIK_STANDIN_MODEM", "refuse"}},
       "kavik-ti: cannot switch the modem lines of " + tty_ + " for LPT1: Invalid argument; " +
           lines_cause},
      {{{"KAVIK_LPT1", "blacklink:/dev/nonexistent-tty"}},
       "kavik-ti: cannot open /dev/nonexistent-tty for LPT1: No such file or directory; there "
       "is no such device (is the USB-serial adapter plugged in?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BinaryResult run = Run(kProgram, {"r", "got.86g"}, c.env);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 255) << run.out;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(dir_.Exists("got.86g"));
  }

  // Another program holding the tty.
  BinaryResult free_report = Run(kProgram, {"--ports"});
  EXPECT_EQ(free_report.exit_code, 0);
  EXPECT_NE(free_report.out.find("LPT1: black serial cable on " + tty_ +
                                 " (KAVIK_LPT1): can be opened now\n"),
            std::string::npos)
      << free_report.out;
  const int other = ::open(tty_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  BinaryResult held = Run(kProgram, {"d"});
  BinaryResult held_report = Run(kProgram, {"--ports"});
  ::close(other);
  EXPECT_EQ(held_report.exit_code, 0);
  EXPECT_NE(held_report.out.find("LPT1: black serial cable on " + tty_ +
                                 " (KAVIK_LPT1): not usable now: cannot lock " + tty_),
            std::string::npos)
      << held_report.out;
  EXPECT_EQ(held.exit_code, 255);
  EXPECT_EQ(held.err, "kavik-ti: cannot lock " + tty_ +
                          " for LPT1: Resource temporarily unavailable; it is held by another "
                          "program (close the other link or terminal program)\n");
}

}  // namespace
}  // namespace testing_support
