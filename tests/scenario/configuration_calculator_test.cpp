// The configuration step through the program's entry: the calculator model
// from kavik-ti.ini, its messages and the five-second wait, the Port value,
// and configuration files that are missing or cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "front/configuration.h"
#include "front/run_options.h"
#include "machine/clock.h"
#include "port/link_port.h"
#include "support/front_text.h"
#include "support/program_run.h"

namespace {

using machine::kNsPerMs;
using machine::kNsPerSecond;
using testing_support::kBannerText;
using testing_support::kDefaultMode;
using testing_support::kTi83Mode;
using testing_support::kTi83Refusal;
using testing_support::kTi86Mode;
using testing_support::ProgramRig;
using testing_support::WriteConfig;

// How a run with an empty command line ends, with code 0, unless the model is the TI-83.
const std::string kTuiNotice = "TUI/GUI system not implemented yet, sorry!\n";
// The whole text for a value that names no model. It ends with the TI-86 mode text because the
// program falls back to that model once the wait is over.
const std::string kInvalidModel =
    "Please select a valid calculator type in Kavik-TI.ini\n"
    "or enter Detect as the value to enable autodetection\n"
    "Defaulting to TI-86 mode\n"
    "\n"
    "  Please press a key or wait 5 seconds\n"
    "\n" +
    kTi86Mode;

TEST(ConfigurationCalculatorTest, CalculatorValueChoosesTheModel) {
  // Upper and lower case, a space or hyphen after TI, a missing TI, quotes round the value and a
  // comment after a semicolon make no difference. An empty value counts as a request for
  // detection, not as an invalid model, so it brings no wait.
  static const struct {
    const char* value;
    std::string mode_text;
    int code;
  } kCases[] = {
      {"TI 86", kTi86Mode, 0},     {"ti-86", kTi86Mode, 0},
      {"86", kTi86Mode, 0},        {"Ti86 ; mine", kTi86Mode, 0},
      {"\"TI-86\"", kTi86Mode, 0}, {"83", kTi83Mode, 50},
      {"ti83", kTi83Mode, 50},     {"TI 83", kTi83Mode, 50},
      {"Detect", kDefaultMode, 0}, {"allwaysdetect", kDefaultMode, 0},
      {"", kDefaultMode, 0},
  };
  for (const auto& c : kCases) {
    ProgramRig rig;
    WriteConfig(rig, c.value);
    EXPECT_EQ(rig.Run(""), c.code) << c.value;
    // The exit code alone tells the two endings apart: 50 goes with the TI-83 refusal, 0 with the
    // notice.
    const std::string end = c.code == 50 ? kTi83Refusal : kTuiNotice;
    EXPECT_EQ(rig.transcript(), kBannerText + c.mode_text + end) << c.value;
    // Detection leaves CalcKind at 'V', the same value as a TI-86 named outright.
    EXPECT_EQ(CalcKind, c.code == 50 ? 'S' : 'V') << c.value;
  }
}

// A missing file is no error: the run prints no message about it, and must not leave a new one
// behind.
TEST(ConfigurationCalculatorTest, NoConfigurationFileDefaultsAndCreatesNothing) {
  ProgramRig rig;
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(), kBannerText + kDefaultMode + kTuiNotice);
  EXPECT_TRUE(PortSetting.empty());
  EXPECT_FALSE(rig.dir().Exists("kavik-ti.ini"));
}

TEST(ConfigurationCalculatorTest, Ti83StillParsesTheCommandLineThenEndsWith50) {
  ProgramRig rig;
  WriteConfig(rig, "TI-83");
  // The selector comes first in the include file, so it has to join out.86g, which was named
  // before the include. second.86g then starts an entry of its own.
  rig.dir().Write("inc.txt", "=A\r\nsecond.86g\r\n");
  EXPECT_EQ(rig.Run("r out.86g @inc.txt -q"), 50);
  // The configuration's line comes before any include-file output.
  EXPECT_EQ(rig.transcript(), kBannerText + kTi83Mode +
                                  "Opening include file : inc.txt\n"
                                  "1: =A\n"
                                  "1: second.86g\n"
                                  "Unknown switch -q!\n" +
                                  kTi83Refusal);
  // Two files and the selector in the first entry show that the line was parsed to its end before
  // the TI-83 was refused. Both arrays count from 1.
  ASSERT_EQ(RunOptions->FileCount, 2);
  EXPECT_EQ(RunOptions->FileArgs[1]->Names[1], "A");
  EXPECT_FALSE(rig.dir().Exists("out.86g"));
}

TEST(ConfigurationCalculatorTest, UnknownModelWaitsFiveSecondsWithoutAKey) {
  ProgramRig rig;
  WriteConfig(rig, "TI86SE");
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(), kBannerText + kInvalidModel + kTuiNotice);
  // The rig's clock stands for the time since the start, so its reading is the length of the run.
  // The upper bound allows 10 ms for everything besides the wait: 5.00 to 5.01 seconds.
  const std::int64_t elapsed_ns = rig.pc().clock().NowNs();
  EXPECT_GE(elapsed_ns, 5 * kNsPerSecond);
  EXPECT_LT(elapsed_ns, 5 * kNsPerSecond + 10 * kNsPerMs);
  // The wait must ask whether a key is there without reading one; a read with no key pending would
  // be counted here.
  EXPECT_EQ(rig.keys().reads(), 0);
}

TEST(ConfigurationCalculatorTest, KeyEndsTheFiveSecondWaitWithin100MsAndIsTaken) {
  // The key comes at 1250 ms, between two even steps of 100 ms, so a wait that looks every 100 ms
  // notices it a little late. The bounds accept an end from 1250 to 1351 ms.
  const std::int64_t key_at_ns = 1250 * kNsPerMs;
  ProgramRig rig;
  WriteConfig(rig, "TI86SE");
  rig.keys().Push('k', key_at_ns);
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(), kBannerText + kInvalidModel + kTuiNotice);
  const std::int64_t elapsed_ns = rig.pc().clock().NowNs();
  EXPECT_GE(elapsed_ns, key_at_ns);
  EXPECT_LE(elapsed_ns, key_at_ns + 100 * kNsPerMs + kNsPerMs);
  // One read and nothing pending: the key that ended the wait was also removed from the queue.
  EXPECT_EQ(rig.keys().reads(), 1);
  EXPECT_EQ(rig.keys().pending(), 0u);
}

TEST(ConfigurationCalculatorTest, KeyOfTheFiveSecondWaitIsNotSeenByALaterPrompt) {
  ProgramRig rig;
  WriteConfig(rig, "TI86SE");
  rig.keys().Push('k', 2 * kNsPerSecond);
  // Without a file name b stops after the selector's refusal.
  EXPECT_EQ(rig.Run("b =X"), 1);
  // rfind with position 0 can match only at the start, so this is a test for a prefix; what
  // follows the refusal is left open.
  EXPECT_EQ(rig.transcript().rfind(
                kBannerText + kInvalidModel + "Backups cannot have variable names!\n", 0),
            0u)
      << rig.transcript();
  // The refusal's key wait found no key left: the wait had taken it.
  EXPECT_EQ(rig.keys().reads(), 2);
  // Two reads, one of them starved: the first took the key at two seconds, the second belongs to
  // the refusal's prompt and found nothing.
  EXPECT_EQ(rig.keys().starved_reads(), 1);
}

TEST(ConfigurationCalculatorTest, PortValueIsUpperCasedAndLptBasesComeFromTheBios) {
  ProgramRig rig;
  rig.pc().set_lpt_base(2, 0x3BC);
  rig.pc().set_lpt_base(3, 0x278);
  // The key is in lower case with spaces round the equals sign, and a comment follows the value;
  // PortSetting must hold just LPT2.
  rig.dir().Write("kavik-ti.ini",
                  "[kavik-ti]\r\nport = lpt2 ; the printer port\r\nCalculator=83\r\n");
  EXPECT_EQ(rig.Run(""), 50);
  EXPECT_EQ(PortSetting, "LPT2");
  // The test sets only ports 2 and 3, so 0x378 is the base the rig starts with. LptBase is indexed
  // by the port's number, from 1.
  EXPECT_EQ(LptBase[1], 0x378);
  EXPECT_EQ(LptBase[2], 0x3BC);
  EXPECT_EQ(LptBase[3], 0x278);
}

TEST(ConfigurationCalculatorTest, RunWithoutTheLinkLeavesTheFileUntouched) {
  // Mixed LF and CR LF, an indented section name and text after the end-of-file byte 0x1A: a
  // program that rewrote the file from its parsed lines would hardly give back the same bytes.
  const std::string bytes = "; mine\n  [Kavik-TI]\nPort=lpt1\r\nCalculator=86\r\n\x1Atrailer";
  ProgramRig rig;
  rig.dir().Write("kavik-ti.ini", bytes);
  EXPECT_EQ(rig.Run("zz"), 1);  // no command
  EXPECT_EQ(rig.transcript(), kBannerText + kTi86Mode);
  EXPECT_EQ(rig.dir().Read("kavik-ti.ini"), bytes);
  // The comment, the section and two values make four lines. What follows 0x1A is not counted, yet
  // it stays in the file.
  EXPECT_EQ(ConfigFile->Count(), 4);
}

TEST(ConfigurationCalculatorTest, UnreadableFileGivesOneLineAndAnEmptyConfigurationNeverSaved) {
  ProgramRig rig;
  // A directory under the file's name exists but cannot be read as a file, which sets this case
  // apart from a missing file.
  std::filesystem::create_directory(rig.dir().PathOf("kavik-ti.ini"));
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(),
            kBannerText +
                "Cannot read kavik-ti.ini: it is a directory: using an empty configuration, file "
                "left unchanged\n" +
                kDefaultMode + kTuiNotice);
  ASSERT_NE(ConfigFile, nullptr);
  // The flag keeps a later Save from replacing a file whose contents were never read.
  EXPECT_TRUE(ConfigFile->SaveRefused);
  // What cable detection does with the file: it changes in memory only.
  EXPECT_TRUE(ConfigFile->WriteString("Port", "Kavik-TI", "LPT2"));
  // The change above succeeds in memory; this call then has to leave the disk alone, so the
  // directory must still be there.
  ConfigFile->Save();
  EXPECT_TRUE(std::filesystem::is_directory(rig.dir().PathOf("kavik-ti.ini")));
}

}  // namespace
