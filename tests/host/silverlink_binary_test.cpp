// The built kavik-ti with a SilverLink USB cable: the libusb-1.0 stand-in
// takes the system library's place, with the virtual TI-86 at the cable's far
// end; its log shows what the program did with the cable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/binary_run.h"
#include "host/standin_run.h"
#include "machine/host/run/host_mapping.h"
#include "support/temp_dir.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace testing_support {
namespace {

const std::string kProgram = KAVIK_TI_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=COM1\r\nCalculator=TI-86\r\n";

std::vector<std::string> LogLines(const TempDir& dir) {
  std::vector<std::string> lines;
  if (!dir.Exists("usb.log")) return lines;
  std::istringstream in(dir.Read("usb.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The demo memory and a program of 10 KB.
vcalc::Memory MemoryWithBigProgram() {
  vcalc::Memory memory = vcalc::DemoMemory();
  vcalc::Variable big{"BIG", vcalc::kTypeProgram, {}};
  big.data = {0x00, 0x28};  // a length word of 10238, then the tokens
  for (int i = 0; i < 10238; ++i) big.data.push_back(static_cast<std::uint8_t>((i * 7 + 3) % 251));
  memory.Store(big);
  return memory;
}

class SilverLinkBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("kavik-ti.ini", kIni); }

  // Every port mapped but COM1, unless the test says otherwise.
  EnvSettings Env(EnvSettings extra = {}) {
    EnvSettings env = UsbStandIn({{"KAVIK_STANDIN_MEMORY", dir_.PathOf("calc.86g")},
                                  {"KAVIK_STANDIN_LOG", dir_.PathOf("usb.log")},
                                  {"KAVIK_LPT1", "none"},
                                  {"KAVIK_LPT2", "none"},
                                  {"KAVIK_LPT3", "none"},
                                  {"KAVIK_COM1", "silverlink"},
                                  {"KAVIK_COM2", "none"},
                                  {"KAVIK_COM3", "none"},
                                  {"KAVIK_COM4", "none"}});
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }
  BinaryResult Run(const std::vector<std::string>& args, EnvSettings extra = {}) {
    std::remove(dir_.PathOf("usb.log").c_str());
    return RunBinary(kProgram, args, dir_.path(), Env(std::move(extra)), 240'000);
  }
  vcalc::Memory CalcMemory() {
    vcalc::Memory memory;
    EXPECT_TRUE(vcalc::LoadMemory(dir_.PathOf("calc.86g"), &memory));
    return memory;
  }
  void SetCalcMemory(const vcalc::Memory& memory) {
    ASSERT_TRUE(vcalc::SaveMemory(dir_.PathOf("calc.86g"), memory));
  }

  // What every run that used the cable must show in its log: configured and
  // claimed, both pipes cleared before the first transfer, reads always of a
  // whole packet, some of them empty, and the interface given back.
  void ExpectCableHandledRightly() {
    const std::vector<std::string> log = LogLines(dir_);
    ASSERT_FALSE(log.empty());
    int first_transfer = -1;
    int clears = 0;
    int empty_reads = 0;
    int reads = 0;
    for (int i = 0; i < static_cast<int>(log.size()); ++i) {
      const std::string& line = log[static_cast<std::size_t>(i)];
      if (line.starts_with("clear halt")) {
        ++clears;
        EXPECT_EQ(first_transfer, -1) << "pipes reset before the first transfer";
      }
      if ((line.starts_with("out ") || line.starts_with("in ")) && first_transfer < 0) {
        first_transfer = i;
      }
      if (line.starts_with("in ")) {
        ++reads;
        EXPECT_TRUE(line.starts_with("in 32 -> ")) << line;
        if (line == "in 32 -> 0") ++empty_reads;
      }
      if (line.starts_with("out ")) {
        EXPECT_LE(std::stoi(line.substr(4)), 32) << line;
      }
    }
    EXPECT_EQ(clears, 2);
    EXPECT_GT(reads, 0);
    EXPECT_GT(empty_reads, 0);
    EXPECT_NE(std::find(log.begin(), log.end(), "configuration 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "claim 0"), log.end());
    EXPECT_EQ(log.back(), "close");
    EXPECT_NE(std::find(log.begin(), log.end(), "release 0"), log.end());
  }

  TempDir dir_;
};

TEST_F(SilverLinkBinaryTest, DirectoryListsTheCalculatorBehindTheCable) {
  BinaryResult run = Run({"d"}, {{"KAVIK_STANDIN_WIRE_LOG", dir_.PathOf("wire.log")}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Entries in directory = 11"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("GREET"), std::string::npos);
  EXPECT_EQ(run.err, "");
  ExpectCableHandledRightly();

  // The calculator has the PC's acknowledgement of its end of transmission
  // before the run ends: the cable sends what it still holds when released.
  std::istringstream wire(dir_.Read("wire.log"));
  std::vector<std::pair<std::string, unsigned>> bytes;
  long long at_ns = 0;
  std::string who;
  unsigned value = 0;
  while (wire >> at_ns >> who >> std::hex >> value >> std::dec) bytes.emplace_back(who, value);
  ASSERT_GE(bytes.size(), 8u);
  const std::vector<std::pair<std::string, unsigned>> last(bytes.end() - 4, bytes.end());
  const std::vector<std::pair<std::string, unsigned>> ack = {
      {"PC", 0x06}, {"PC", 0x56}, {"PC", 0x00}, {"PC", 0x00}};
  EXPECT_EQ(last, ack);
  EXPECT_EQ(bytes[bytes.size() - 5].first, "TI") << "the acknowledgement answers the calculator";
}

TEST_F(SilverLinkBinaryTest, ReceiveSendAndScreenCaptureMoveEveryByteThroughTheCable) {
  const vcalc::Memory start = MemoryWithBigProgram();
  SetCalcMemory(start);
  BinaryResult received = Run({"r", "big.86g", "=BIG"});
  ASSERT_FALSE(received.timed_out);
  ASSERT_EQ(received.exit_code, 0) << received.out << received.err;
  ExpectCableHandledRightly();
  vcalc::Memory file;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("big.86g"), &file));
  ASSERT_EQ(file.variables().size(), 1u);
  EXPECT_EQ(file.variables()[0], *start.Find("BIG"));

  // Back to a calculator that lost it.
  vcalc::Memory without = start;
  without.Remove("BIG");
  SetCalcMemory(without);
  BinaryResult sent = Run({"x", "big.86g"});
  ASSERT_FALSE(sent.timed_out);
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  ExpectCableHandledRightly();
  const vcalc::Memory after = CalcMemory();
  ASSERT_NE(after.Find("BIG"), nullptr);
  EXPECT_EQ(*after.Find("BIG"), *start.Find("BIG"));

  BinaryResult shot = Run({"s", "shot.bmp"});
  ASSERT_EQ(shot.exit_code, 0) << shot.out << shot.err;
  ExpectCableHandledRightly();
  // The same picture the virtual calculator gives on a parallel port.
  TempDir other;
  other.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n");
  ASSERT_TRUE(vcalc::SaveMemory(other.PathOf("kavik-vcalc.86g"), start));
  BinaryResult reference = RunBinary(kProgram, {"s", "shot.bmp"}, other.path(),
                                     {{"KAVIK_LPT1", "virtual"},
                                      {"KAVIK_LPT2", "none"},
                                      {"KAVIK_LPT3", "none"},
                                      {"KAVIK_COM1", "none"},
                                      {"KAVIK_COM2", "none"},
                                      {"KAVIK_COM3", "none"},
                                      {"KAVIK_COM4", "none"},
                                      {"KAVIK_VIRTUALPACE", "instant"}});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  EXPECT_EQ(dir_.Read("shot.bmp"), other.Read("shot.bmp"));
}

TEST_F(SilverLinkBinaryTest, DetectionFindsAnUnconfiguredCableAndKeepsItsPort) {
  // Nothing configured: the cable stands behind the first COM port without a
  // UART of this machine's own.
  const machine::HostEnvironment host = machine::RealHostEnvironment();
  int expected = 0;
  for (int n = 1; n <= 4 && expected == 0; ++n) {
    const std::string tty = machine::DefaultDevice(false, n);
    if (!host.device_exists(tty)) {
      expected = n;
    } else if (::access(tty.c_str(), R_OK | W_OK) != 0) {
      GTEST_SKIP() << tty << " is there but cannot be opened here; detection would stop at it";
    }
  }
  for (int n = 1; n <= 3; ++n) {
    if (host.device_exists(machine::DefaultDevice(true, n))) {
      GTEST_SKIP() << "this machine has a parallel port that detection would try first";
    }
  }
  ASSERT_NE(expected, 0) << "every COM port has a UART here";
  dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n");
  std::remove(dir_.PathOf("usb.log").c_str());
  EnvSettings env = UsbStandIn({{"KAVIK_STANDIN_MEMORY", dir_.PathOf("calc.86g")},
                                {"KAVIK_STANDIN_LOG", dir_.PathOf("usb.log")}});
  BinaryResult run = RunBinary(kProgram, {"d", "-a"}, dir_.path(), env, 240'000);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string port = "COM" + std::to_string(expected);
  EXPECT_NE(run.out.find("Detected cable on " + port), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Entries in directory = 11"), std::string::npos) << run.out;
  EXPECT_NE(dir_.Read("kavik-ti.ini").find("Port=" + port), std::string::npos)
      << dir_.Read("kavik-ti.ini");
}

TEST_F(SilverLinkBinaryTest, ACableThatCannotBeUsedEndsTheRunWithOneLineNamingTheFix) {
  static const struct {
    EnvSettings env;
    std::string message;
  } kCases[] = {
      {{{"KAVIK_STANDIN_USB", "absent"}},
       "kavik-ti: cannot find a SilverLink USB cable for COM1: none is plugged in; plug the "
       "cable in (lsusb lists it as 0451:e001), or map COM1 to another device\n"},
      {{{"KAVIK_STANDIN_USB", "refused"}},
       "kavik-ti: cannot open the SilverLink USB cable at USB 3:7 for COM1: access refused; "
       "you may not use it: install the udev rule 60-kavik-ti.rules (cmake --install puts it "
       "into lib/udev/rules.d; else copy it to /etc/udev/rules.d), run sudo udevadm control "
       "--reload, then plug the cable in again\n"},
      {{{"KAVIK_STANDIN_USB", "busy"}},
       "kavik-ti: cannot claim the SilverLink USB cable at USB 3:7 for COM1: the interface is "
       "busy; another program holds the cable (other link software): end it and try again\n"},
      {{{"KAVIK_COM1", "silverlink:3:9"}},
       "kavik-ti: cannot find the SilverLink USB cable at USB 3:9 for COM1: none is plugged "
       "in; plug the cable in (lsusb lists it as 0451:e001), or map COM1 to another device\n"},
      {{{"KAVIK_COM1", "silverlink:1:1"}},
       "kavik-ti: cannot find the SilverLink USB cable at USB 1:1 for COM1: another kind of "
       "device is at that address; the device there is no SilverLink (lsusb lists the cable "
       "as 0451:e001 with its bus and device number)\n"},
      {{{"KAVIK_STANDIN_USB", "nousb"}},
       "kavik-ti: cannot reach a SilverLink USB cable for COM1: USB cannot be used here "
       "(LIBUSB_ERROR_OTHER); is /dev/bus/usb there? (a container may lack it)\n"},
  };
  for (const auto& c : kCases) {
    const std::string ini = dir_.Read("kavik-ti.ini");
    BinaryResult run = Run({"r", "got.86g"}, c.env);
    SCOPED_TRACE(c.message);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 255) << run.out;
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(dir_.Exists("got.86g"));
    EXPECT_FALSE(dir_.Exists("calc.86g"));
    EXPECT_EQ(dir_.Read("kavik-ti.ini"), ini);
    const std::vector<std::string> log = LogLines(dir_);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "claim 0") == log.end() || log.back() == "close")
        << "an opened cable is closed again";
  }
}

TEST_F(SilverLinkBinaryTest, UnpluggedInTheMiddleOfAReceiveKeepsTheEntriesThatArrivedWhole) {
  const vcalc::Memory start = MemoryWithBigProgram();
  SetCalcMemory(start);
  BinaryResult run = Run({"r", "part.86g"}, {{"KAVIK_STANDIN_UNPLUG_AFTER", "3000"}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 20) << run.out << run.err;
  EXPECT_EQ(run.err,
            "kavik-ti: the SilverLink USB cable at USB 3:7 behind COM1 was unplugged during the "
            "run\n");
  vcalc::Memory file;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("part.86g"), &file)) << run.out;
  ASSERT_FALSE(file.variables().empty());
  ASSERT_LT(file.variables().size(), start.variables().size());
  for (std::size_t i = 0; i < file.variables().size(); ++i) {
    EXPECT_EQ(file.variables()[i], start.variables()[i]);
  }
  const std::vector<std::string> log = LogLines(dir_);
  EXPECT_NE(std::find(log.begin(), log.end(), "unplugged after 3000"), log.end());
  EXPECT_EQ(log.back(), "close");
}

TEST_F(SilverLinkBinaryTest, ASignalInTheMiddleOfAReceiveStillGivesTheCableBack) {
  SetCalcMemory(MemoryWithBigProgram());
  std::remove(dir_.PathOf("usb.log").c_str());
  const EnvSettings env = Env();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ExecChild(kProgram, {"r", "big.86g", "=BIG"}, dir_.path(), env);
  }
  ASSERT_GT(pid, 0);
  // Once data is moving, the program is told to stop.
  const std::int64_t deadline = NowMs() + 60'000;
  while (NowMs() < deadline) {
    const std::vector<std::string> log = LogLines(dir_);
    if (std::count_if(log.begin(), log.end(), [](const std::string& line) {
          return line.starts_with("in 32 -> ");
        }) >= 200) {
      break;
    }
    ::usleep(10'000);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::vector<std::string> log = LogLines(dir_);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "cancelled");
  EXPECT_EQ(log[log.size() - 2], "release 0");
  EXPECT_EQ(log.back(), "close");
}

TEST_F(SilverLinkBinaryTest, PortsReportShowsWhatStandsBehindEachPortWithoutUsingIt) {
  const EnvSettings mapped = {
      {"KAVIK_LPT1", "loopback"},        {"KAVIK_LPT2", "none"}, {"KAVIK_LPT3", "virtual"},
      {"KAVIK_COM1", "silverlink"},      {"KAVIK_COM2", "none"}, {"KAVIK_COM3", "none"},
      {"KAVIK_COM4", "/nonexistent/tty"}};
  const std::string common =
      "LPT1: a loop-back plug (KAVIK_LPT1)\n"
      "LPT2: nothing plugged in (KAVIK_LPT2)\n"
      "LPT3: the virtual TI-86 (memory kavik-vcalc.86g) (KAVIK_LPT3)\n";
  const std::string tail =
      "COM2: nothing plugged in (KAVIK_COM2)\n"
      "COM3: nothing plugged in (KAVIK_COM3)\n"
      "COM4: /nonexistent/tty (KAVIK_COM4): not usable now: cannot open /nonexistent/tty for "
      "COM4: No such file or directory; there is no such device (is the USB-serial adapter "
      "plugged in?)\n";
  BinaryResult plugged = Run({"--ports"}, mapped);
  EXPECT_EQ(plugged.exit_code, 0) << plugged.err;
  EXPECT_EQ(plugged.out, common +
                             "COM1: SilverLink USB cable at USB 3:7 (KAVIK_COM1): can be "
                             "opened now\n" +
                             tail);
  EXPECT_EQ(plugged.err, "");
  // Opened and given back, and not a byte moved.
  const std::vector<std::string> log = LogLines(dir_);
  EXPECT_NE(std::find(log.begin(), log.end(), "release 0"), log.end());
  for (const std::string& line : log) {
    EXPECT_FALSE(line.starts_with("out ") || line.starts_with("in ")) << line;
  }
  EXPECT_FALSE(dir_.Exists("kavik-vcalc.86g"));

  EnvSettings absent = mapped;
  absent["KAVIK_STANDIN_USB"] = "absent";
  BinaryResult unplugged = Run({"--ports"}, absent);
  EXPECT_EQ(unplugged.exit_code, 0);
  EXPECT_EQ(unplugged.out, common +
                               "COM1: SilverLink USB cable (KAVIK_COM1): not usable now: cannot "
                               "find a SilverLink USB cable for COM1: none is plugged in; plug "
                               "the cable in (lsusb lists it as 0451:e001), or map COM1 to "
                               "another device\n" +
                               tail);

  // A mapping that cannot work is refused as a run refuses it.
  EnvSettings wrong = mapped;
  wrong["KAVIK_LPT2"] = "silverlink";
  BinaryResult refused = Run({"--ports"}, wrong);
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "kavik-ti: KAVIK_LPT2=silverlink: the SilverLink is a USB cable for COM ports (for "
            "LPT ports: blacklink:TTY)\n");

  // A second cable that no port uses is listed with the setting that would.
  EnvSettings elsewhere = mapped;
  elsewhere["KAVIK_COM1"] = "none";
  BinaryResult spare = Run({"--ports"}, elsewhere);
  EXPECT_EQ(spare.exit_code, 0);
  EXPECT_NE(spare.out.find("USB 3:7: SilverLink USB cable behind no port (map one with "
                           "COMn=silverlink:3:7)\n"),
            std::string::npos)
      << spare.out;
}

TEST_F(SilverLinkBinaryTest, PortsReportWithNothingConfiguredPutsAPluggedInCableOnAFreeComPort) {
  BinaryResult nothing =
      RunBinary(kProgram, {"--ports"}, dir_.path(), UsbStandIn({{"KAVIK_STANDIN_USB", "absent"}}));
  EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
  EXPECT_EQ(std::count(nothing.out.begin(), nothing.out.end(), '\n'), 7) << nothing.out;
  EXPECT_EQ(nothing.out.find("SilverLink"), std::string::npos) << nothing.out;

  BinaryResult plugged = RunBinary(kProgram, {"--ports"}, dir_.path(), UsbStandIn());
  EXPECT_EQ(plugged.exit_code, 0) << plugged.err;
  EXPECT_NE(plugged.out.find(": SilverLink USB cable at USB 3:7 (default: plugged in): can be "
                             "opened now\n"),
            std::string::npos)
      << plugged.out;
}

}  // namespace
}  // namespace testing_support
