// Opening the link: the configured port, cable detection and the ready check,
// with the whole program run against the virtual TI-86.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/io_bus.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "vcalc/graphlink_end.h"

namespace scenario {
namespace {

// The wire log and the clock count in nanoseconds, so limits below are written as milliseconds
// times kMs: 1500 * kMs is a second and a half.
constexpr std::int64_t kMs = machine::kNsPerMs;

// d against an empty calculator: what follows a successful opening.
std::string EmptyTable(std::uint32_t free_bytes) {
  // With no entries the rule follows the table head directly. The free memory printed is the value
  // a test gave to SetFreeBytes, which shows that it was really asked from the calculator.
  return "Entries in directory = 0\n" + kTableHead + kRule +
         "\nCalc Mem free = " + std::to_string(free_bytes) + "\n";
}

// Records every access to an I/O range, standing in front of whatever is there.
class PortProbe final : public machine::IoDevice {
 public:
  // Reads are counted as well as writes, because the tests that use the probe demand that the
  // ports are not touched in either way.
  std::uint8_t Read(std::uint16_t) override {
    ++reads;
    return 0xFF;
  }
  void Write(std::uint16_t, std::uint8_t) override { ++writes; }
  int reads = 0;
  int writes = 0;
};

TEST(OpenLink, PortMissingUsesLpt1WithItsMessageAndNoUsingPortLine) {
  CalcRig r(1);
  r.rig().dir().Write("kavik-ti.ini", "[Kavik-TI]\r\nCalculator=TI-86\r\n");
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "No comport specified in ini file, using default ( LPT1 )\n"
            "Please do not get impatient if this takes a short while.\n"
            "Opening Port . Done\n" +
                EmptyTable(70000));
  // The default port is used for this run and not saved: the file still has no Port line.
  EXPECT_EQ(r.Ini(), "[Kavik-TI]\r\nCalculator=TI-86\r\n");
}

TEST(OpenLink, MissingConfigurationFileIsCreatedByTheOpening) {
  CalcRig r(1);
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "No comport specified in ini file, using default ( LPT1 )\n"
            "Please do not get impatient if this takes a short while.\n"
            "Opening Port . Done\n" +
                EmptyTable(70000));
  // The file must exist before its content is compared; it is created empty, without the default
  // port in it.
  ASSERT_TRUE(r.rig().dir().Exists("kavik-ti.ini"));
  EXPECT_EQ(r.Ini(), "");
}

TEST(OpenLink, Lpt2ReleasesTheLinesAndChecksReadinessAfterASecondAndAHalf) {
  CalcRig r(2);
  r.SetIni("LPT2");
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(), "Getting Directory\n\n" + OpenedOn("LPT2") + EmptyTable(70000));
  EXPECT_EQ(r.Ini(), IniWithPort("LPT2"));
  // Bits 0 and 1 of the data register drive the two link lines, and both set means that neither is
  // held low.
  EXPECT_EQ(r.rig().pc().lpt(2).data() & 3, 3) << "both lines released at the end";

  const auto& wire = r.calc().wire_log().bytes();
  ASSERT_FALSE(wire.empty());
  // The ready check sends the first byte on the wire, so its time stamp measures the pause before
  // it. The upper limit catches a pause that has become longer.
  EXPECT_GE(wire.front().at_ns, 1500 * kMs);
  EXPECT_LT(wire.front().at_ns, 1600 * kMs);
  // Eight bytes as two digits each with seven spaces between them are 23 characters: the four
  // bytes of the request and the four of the calculator's reply. What follows belongs to the
  // directory and is not compared here.
  EXPECT_TRUE(
      vcalc::HexMatches(r.calc().wire_log().Hex().substr(0, 23), "06 68 00 00 86 56 00 00"));
}

TEST(OpenLink, Com2WarnsWaitsFiveSecondsThenMeetsNoCalculator) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has serial stubs (build32_serial_test)";
  // Nothing answers on COM2 here: the opening ends with the time-out screen.
  CalcRig r(0);
  r.SetIni("COM2");
  EXPECT_EQ(r.Run("d"), 20);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Using port COM2\n"
            "Warning : Using Graphlink cable, support not fully tested! may cause problems.\n"
            "          please E-Mail me telling me if it worked, if it worked first time etc!\n"
            "          this is urgent as I do not own a GrpahLink cable.\n"
            "\n"
            "  Please press a key or wait 5 seconds\n"
            "Opening Port ." +
                kDataTimeoutText);
  EXPECT_EQ(r.Ini(), IniWithPort("COM2"));
  EXPECT_EQ(r.rig().keys().reads(), 0) << "the wait took no key";
  // Five seconds of waiting, then the four bytes and the time-out.
  EXPECT_GE(r.rig().pc().clock().NowNs(), 5000 * kMs + 1400 * kMs);
}

TEST(OpenLink, Com2WithTheCalculatorBehindAGraphLinkCableOpensAfterTheWarning) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has serial stubs (build32_serial_test)";
  CalcRig r(0);
  // The rig has its calculator on no LPT port; the cable end joins the same calculator to COM2
  // instead, so r.memory() and the wire log still apply to it. The PC takes ownership of the cable
  // end.
  r.rig().pc().PlugSerial(2, std::make_unique<vcalc::GraphLinkEnd>(r.calc().engine()));
  r.SetIni("COM2");
  r.memory().SetFreeBytes(70000);
  // Two seconds lie well inside the five-second wait, so a first byte within 200 ms of this moment
  // can come only from the key and not from the wait running out.
  constexpr std::int64_t kKeyAt = 2000 * kMs;
  r.rig().keys().Push(' ', kKeyAt);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Using port COM2\n"
            "Warning : Using Graphlink cable, support not fully tested! may cause problems.\n"
            "          please E-Mail me telling me if it worked, if it worked first time etc!\n"
            "          this is urgent as I do not own a GrpahLink cable.\n"
            "\n"
            "  Please press a key or wait 5 seconds\n"
            "Opening Port . Done\n" +
                EmptyTable(70000));
  EXPECT_EQ(r.Ini(), IniWithPort("COM2"));
  // A key cut the wait short and was taken by it.
  EXPECT_EQ(r.rig().keys().reads(), 1);
  const auto& wire = r.calc().wire_log().bytes();
  ASSERT_FALSE(wire.empty());
  EXPECT_GE(wire.front().at_ns, kKeyAt);
  EXPECT_LT(wire.front().at_ns, kKeyAt + 200 * kMs);
}

// The screen names the configured word DETECT as the port being opened, while the file gets the
// port that was found, so the next run needs no detection.
TEST(OpenLink, DetectFindsTheCalculatorOnLpt2AndSavesThePort) {
  CalcRig r(2);
  r.SetIni("DETECT");
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Detecting cable ..\n"
            "Detected cable on LPT2\n" +
                OpenedOn("DETECT") + EmptyTable(70000));
  EXPECT_EQ(r.Ini(), IniWithPort("LPT2"));
}

// One word appears in three spellings: small letters in the file at the start, capitals on the
// screen and AllwaysDetect when written back. Keeping the word instead of LPT2 makes the next run
// detect again.
TEST(OpenLink, AllwaysDetectIsWrittenBackAfterDetection) {
  CalcRig r(2);
  r.SetIni("allwaysdetect");
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_NE(
      r.Console().find("Detecting cable ..\nDetected cable on LPT2\n" + OpenedOn("ALLWAYSDETECT")),
      std::string::npos)
      << r.Console();
  EXPECT_EQ(r.Ini(), IniWithPort("AllwaysDetect"));
}

// The four settings cover a port that exists, one without a calculator, a detecting setting and no
// setting. Under -a the screen shows DETECT for all of them.
TEST(OpenLink, SwitchAOverridesTheConfiguredPortAndLeavesThePortFound) {
  static const char* const kConfigured[] = {"LPT1", "COM3", "AllwaysDetect", ""};
  for (const char* port : kConfigured) {
    CalcRig r(2);
    r.SetIni(port);
    EXPECT_EQ(r.Run("d -a"), 0) << port;
    EXPECT_NE(r.Console().find("Detecting cable ..\nDetected cable on LPT2\n" + OpenedOn("DETECT")),
              std::string::npos)
        << port << "\n"
        << r.Console();
    // AllwaysDetect only comes back when the file asked for it, not under -a;
    // a missing key is added at the end of its section.
    const std::string expected =
        *port != '\0' ? IniWithPort("LPT2") : "[Kavik-TI]\r\nCalculator=TI-86\r\nPort=LPT2\r\n";
    EXPECT_EQ(r.Ini(), expected) << port;
  }
}

TEST(OpenLink, NothingConnectedAnywhereEndsWithNoCableDetected) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32's COM probes write the serial stub message (build32_serial_test)";
  CalcRig r(0);
  r.SetIni("DETECT");
  EXPECT_EQ(r.Run("d"), 255);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Detecting cable ....\n"
            ".port closed : 1\n"
            ".port closed : 2\n"
            ".port closed : 3\n"
            ".port closed : 4\n"
            // Loop-back probes of LPT3 (no such port), LPT2 and LPT1 (lines
            // that stay high match only the last probe).
            "|||||||.|||.\n"
            "No Cable Detected!\n");
  EXPECT_EQ(r.Ini(), IniWithPort("DETECT")) << "nothing saved";
}

// Detection first looks for an answering calculator and then for a cable that loops the lines
// back. The calculator is off during both, so just the second way can find LPT2.
TEST(OpenLink, CableFoundOnlyByLoopBackAsksForTheCalculatorAndOneKey) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32's COM probes write the serial stub message (build32_serial_test)";
  // The calculator on LPT2 is off: its cable loops the lines back. The user
  // switches it on and presses a key.
  CalcRig r(2);
  r.SetIni("DETECT");
  r.calc().set_state(vcalc::State::kOff);
  constexpr std::int64_t kKeyAt = 60'000 * kMs;
  // The calculator comes on 1 ms before the key is pressed, so it is ready when the program goes
  // on. The event runs in the virtual time of r.Run below.
  r.rig().pc().events().Schedule(kKeyAt - kMs, [&] { r.calc().set_state(vcalc::State::kHome); });
  r.rig().keys().Push('x', kKeyAt);
  r.memory().SetFreeBytes(70000);

  EXPECT_EQ(r.Run("d"), 0);
  // The twelve marks are four probes for each port, LPT3 first: |||| for no match at all, .... for
  // the loop on LPT2, where all four match, and |||. for the idle lines of LPT1, which match the
  // last probe alone.
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Detecting cable ....\n"
            ".port closed : 1\n"
            ".port closed : 2\n"
            ".port closed : 3\n"
            ".port closed : 4\n"
            "||||....|||.\n"
            "Detected Link Cable on LPT2\n"
            "Turn on your calculator then press any key to continue.\n"
            "Or if not connected please attach to link cable.\n" +
                OpenedOn("DETECT") + EmptyTable(70000));
  EXPECT_EQ(r.rig().keys().reads(), 1);
  // One key must be taken and none left over: a second read would make the user press again.
  EXPECT_EQ(r.rig().keys().pending(), 0u);
  EXPECT_EQ(r.Ini(), IniWithPort("LPT2"));
}

TEST(OpenLink, NotReadyCalculatorEndsWithCode100) {
  CalcRig r(1);
  r.SetIni("LPT1");
  r.calc().set_fault(vcalc::FaultPlan::Parse("notready"));
  EXPECT_EQ(r.Run("d"), 100);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Using port LPT1\n"
            "Please do not get impatient if this takes a short while.\n"
            "Opening Port .Calculator not ready for silent linking ( ensure it is on the home "
            "screen! )\n");
  EXPECT_EQ(r.Ini(), IniWithPort("LPT1"));
  // The reply differs from that of a ready calculator in its last byte, 01 instead of 00. No
  // directory request may follow it.
  EXPECT_EQ(r.calc().wire_log().Hex(), "06 68 00 00 86 56 00 01") << "nothing after the reply";
}

// Both faults look the same from the PC: the opening ends with the time-out text and code 20, and
// the log holds no byte from the calculator.
TEST(OpenLink, SilentCalculatorIsReportedAtTheReadyCheckWithCode20) {
  static const char* const kFaults[] = {"off", "busy"};
  for (const char* fault : kFaults) {
    CalcRig r(1);
    r.SetIni("LPT1");
    r.calc().set_fault(vcalc::FaultPlan::Parse(fault));
    EXPECT_EQ(r.Run("d"), 20) << fault;
    EXPECT_EQ(r.Console(),
              "Getting Directory\n\n"
              "Using port LPT1\n"
              "Please do not get impatient if this takes a short while.\n"
              "Opening Port ." +
                  kDataTimeoutText)
        << fault;
    EXPECT_EQ(r.calc().wire_log().Hex(vcalc::Direction::kToPc), "") << fault;
  }
}

TEST(OpenLink, ReplyFromAnotherMachineIsAnUndefinedLinkErrorWithCode20) {
  CalcRig r(1);
  r.SetIni("LPT1");
  r.calc().set_fault(vcalc::FaultPlan::Parse("machine-id:85"));
  EXPECT_EQ(r.Run("d"), 20);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Using port LPT1\n"
            "Please do not get impatient if this takes a short while.\n"
            "Opening Port .\n"
            "  Error in Linking ( Undefined Error ),1\n");
  // The first byte of the reply stopped the check; no request followed.
  EXPECT_EQ(r.calc().wire_log().Hex(vcalc::Direction::kFromPc), "06 68 00 00");
}

// A base of 0 is how the BIOS table marks a port that is not there. The program has to stop with
// its message before it uses that base as an address. The last case has no port set, so the
// default LPT1 is announced first and then refused.
TEST(OpenLink, ConfiguredLptPortTheBiosDoesNotKnowEndsWithCode255) {
  static const struct {
    const char* ini_port;
    int lpt;
    const char* message;
  } kCases[] = {
      {"LPT3", 3,
       "Error : LPT3 does not exist on this PC! ( check Port in kavik-ti.ini, or use -a )\n"},
      {"LPT1", 1,
       "Error : LPT1 does not exist on this PC! ( check Port in kavik-ti.ini, or use -a )\n"},
      {"", 1,
       "No comport specified in ini file, using default ( LPT1 )\n"
       "Error : LPT1 does not exist on this PC! ( check Port in kavik-ti.ini, or use -a )\n"},
  };
  for (const auto& c : kCases) {
    CalcRig r(0);
    r.rig().pc().set_lpt_base(c.lpt, 0);
    PortProbe probe;
    // Using base 0 as an address would put the port's registers at the start of the I/O range,
    // where the probe would count the access.
    r.rig().pc().bus().Claim(0, 2, &probe);
    r.SetIni(c.ini_port);
    EXPECT_EQ(r.Run("d"), 255) << c.ini_port;
    EXPECT_EQ(r.Console(), std::string("Getting Directory\n\n") + c.message) << c.ini_port;
    EXPECT_EQ(r.Ini(), IniWithPort(c.ini_port)) << c.ini_port;
    EXPECT_EQ(probe.writes + probe.reads, 0) << c.ini_port;
  }
}

// LPT1 is absent and the calculator is on LPT2, so detection has to pass over the first port and
// still succeed.
TEST(OpenLink, DetectionSkipsAPortTheBiosDoesNotKnowWithoutTouchingPortZero) {
  CalcRig r(2);
  r.rig().pc().set_lpt_base(1, 0);
  PortProbe probe;
  r.rig().pc().bus().Claim(0, 2, &probe);
  r.SetIni("DETECT");
  r.memory().SetFreeBytes(70000);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(),
            "Getting Directory\n\n"
            "Detecting cable ..\n"
            "Detected cable on LPT2\n" +
                OpenedOn("DETECT") + EmptyTable(70000));
  EXPECT_EQ(probe.writes + probe.reads, 0);
  // LPT1 cost no settling pause: the calculator's first byte comes after one
  // 1.2 s settling and the 1.5 s of the opening, far below a second probe.
  const auto& wire = r.calc().wire_log().bytes();
  ASSERT_FALSE(wire.empty());
  // A second settling pause would move the first byte to 2.4 s or later, well past this limit.
  EXPECT_LT(wire.front().at_ns, 1300 * kMs);
}

TEST(OpenLink, NoCableWithEveryLptPortMissingNeverTouchesPortZero) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32's COM probes write the serial stub message (build32_serial_test)";
  machine::PcOptions options;
  // The bases are set in the options because the rig builds its PC from them; here all three ports
  // are absent from the start.
  options.lpt_bases = {0, 0, 0};
  CalcRig r(0, options);
  PortProbe probe;
  r.rig().pc().bus().Claim(0, 2, &probe);
  r.SetIni("DETECT");
  EXPECT_EQ(r.Run("d"), 255);
  // Three ports with four probes each give twelve marks, all of them failures. No dot appears, as
  // there are no idle lines that could match the last probe.
  EXPECT_NE(r.Console().find("||||||||||||\nNo Cable Detected!\n"), std::string::npos)
      << r.Console();
  EXPECT_EQ(probe.writes + probe.reads, 0);
}

}  // namespace
}  // namespace scenario
