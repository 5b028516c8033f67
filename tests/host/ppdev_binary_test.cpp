// The built program with a two-wire cable on a host parallel port: LPT1 is a
// regular file that the ppdev stand-in answers for, its data and status
// registers wired to the virtual TI-86's two-wire end.
#include <gtest/gtest.h>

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

class PpdevBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n");
    dir_.Write("parport", "");
  }
  BinaryResult Run(const std::vector<std::string>& args) {
    const EnvSettings env = PpdevStandIn(NoPorts({{"KAVIK_STANDIN_MEMORY", dir_.PathOf("calc.86g")},
                                                  {"KAVIK_LPT1", dir_.PathOf("parport")}}));
    return RunBinary(kProgram, args, dir_.path(), env, 120'000);
  }
  // The same command with the in-process calculator on LPT1, as a reference.
  BinaryResult RunInProcess(const std::vector<std::string>& args) {
    return RunBinary(kProgram, args, dir_.path(), QuietPorts(), 120'000);
  }

  TempDir dir_;
};

TEST_F(PpdevBinaryTest, DirectoryReceiveAndSendWorkThroughTheParallelPort) {
  BinaryResult listed = Run({"d"});
  ASSERT_FALSE(listed.timed_out);
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("Entries in directory = 11"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out, RunInProcess({"d"}).out);

  BinaryResult received = Run({"r", "got.86g", "=PROG1", "=PIC1"});
  ASSERT_EQ(received.exit_code, 0) << received.out << received.err;
  ExpectDemoVariables(dir_.PathOf("got.86g"), {"PROG1", "PIC1"});
  const vcalc::Memory demo = vcalc::DemoMemory();
  ASSERT_EQ(RunInProcess({"r", "ref.86g", "=PROG1", "=PIC1"}).exit_code, 0);
  EXPECT_EQ(dir_.Read("got.86g"), dir_.Read("ref.86g"));

  vcalc::Memory without = demo;
  without.Remove("PIC1");
  ASSERT_TRUE(vcalc::SaveMemory(dir_.PathOf("calc.86g"), without));
  BinaryResult sent = Run({"x", "got.86g", "=PIC1"});
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  vcalc::Memory calc;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("calc.86g"), &calc));
  EXPECT_EQ(calc.variables().size(), demo.variables().size());
  ASSERT_NE(calc.Find("PIC1"), nullptr);
  EXPECT_EQ(*calc.Find("PIC1"), *demo.Find("PIC1"));
  EXPECT_EQ(*calc.Find("PROG1"), *demo.Find("PROG1"));
}

}  // namespace
}  // namespace testing_support
