// The program's start through its entry: banner, help words and the usage
// text, the memory check, and the runs that end before any command.
#include <gtest/gtest.h>

#include <string>

#include "calc/send_list.h"
#include "front/configuration.h"
#include "front/run_options.h"
#include "platform/version.h"
#include "port/link_port.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/program_run.h"

namespace {

using testing_support::kBannerText;
using testing_support::kTi86Mode;
using testing_support::ProgramRig;
using testing_support::WriteConfig;

// Runs the program through ProgramRig with a command tail and checks transcript, exit code, key
// reads, error text and screen attributes. The cases follow the order of the start: banner, help
// words, memory check, configuration with its mode line, then the command word. Which texts are
// absent shows how far a run got. Screen attribute, memory size and configuration are set on the
// rig before Run, because the start depends on them. The last test makes two runs in one process,
// since RunOptions, ConfigFile, SendList and PortSetting are globals that outlive a run.
constexpr std::uint8_t kStartAttr = 0x1E;  // yellow on blue: unlike the banner's colours

// The text is compared whole, so spelling, blanks and the single \xFB bytes have to match the
// program's output exactly.
std::string UsageText() {
  // It stands between the parts twice, which makes three screens, so a help run takes two keys.
  const std::string next = "\nPress any key for next screen\n\n";
  return std::string(
             "  Usage :\n"
             "    Kavik-TI [command] <swithces> [name1 name2 .. namex] <@file>\n"
             "\n"
             "    note command is the only mandatory part, and cannot be included\n"
             "    in an include file, this limit may be removed at a later stage\n"
             "\n"
             "  NOTE : CASE IS IMPORTANT IN VAR NAMES\n"
             "\n"
             "    x  : send data to calc ( name1 = filename to send, with extension\n"
             "         namex = either num or name of var to send \xFB\n"
             "    d  : get directory from calculator or file ( specify name ) \xFB\n"
             "    r  : receive data from calc ( name1 = filename to save to with extension\n"
             "         namex no or name of var to get from ( same no/name as in dir ) \xFB\n"
             "    rc : receive data in compatible mode ( 64k limit, normal format ) (?)\n"
             "    s  : get screen from calc\n"
             "    v  : view the variables of files ( name1 = filename, namex as for x )\n"
             "    m  : manage data files mode, use with following switches\n") +
         next +
         "      -g  : Group listed files into name1\n"
         "      -u  : Ungroup files from name1\n"
         "      -gu : Update name1 with listed files\n"
         "      -d  : Delete listed vars from name1\n"
         "      -e  : Export vars of name1 to .csv, .png and .txt files\n"
         "      -i  : Make name1 from .csv, .png, .txt files and NAME=VALUE\n"
         "\n"
         "       NOTE : only the last specified manage option will be heeded\n"
         "\n" +
         next +
         "    General Switches :\n"
         "\n"
         "      -s   : sort data in ascending order\n"
         "      -sd  : sort datain descending prder\n"
         "      -c   : make sorts case sensitive\n"
         "      -a   : autodetect linkport\n"
         "\n"
         "\n"
         "    E-Mail me with any queries/suggestions at kavik-ti@users.noreply.example\n"
         "      for heavens sake please e-mail me if only to say you use the dang thing!\n";
}

// The screen row (0-based) that starts with the text, or -1.
int RowStartingWith(ProgramRig& rig, const std::string& text) {
  // Searches from the top and returns the first match. The usage text is longer than 25 rows and
  // scrolls, so a caller cannot use a fixed row number.
  for (int y = 0; y < 25; ++y) {
    if (rig.Row(y).rfind(text, 0) == 0) return y;
  }
  return -1;
}

TEST(EntryStartTest, NoParametersShowsBannerModeAndTuiNotice) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32's banner piece is longer (build32_start_test)";
  ProgramRig rig;
  // The attribute has to be set before Run, so that it is the one the program finds at its start
  // and puts back at its end.
  rig.pc().SetTextAttr(kStartAttr);
  WriteConfig(rig, "TI-86");
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(),
            kBannerText + kTi86Mode + "TUI/GUI system not implemented yet, sorry!\n");
  EXPECT_EQ(rig.keys().reads(), 0);

  // "Kavik-TI " in bright white, the rest of the banner light grey, on the
  // start-up background; the start-up attribute is back at the end.
  const auto& screen = rig.pc().screen();
  // "Kavik-TI " is 9 characters and the version 8, together the 17 compared. The cells checked
  // below are the first and last of each part: 0 and 8, then 9 and 16.
  EXPECT_EQ(rig.Row(1).substr(0, 17), std::string("Kavik-TI ") + kVersionText);
  // The high digit of an attribute is the background, which stays 1 as in 0x1E. The low digit is
  // the text colour: F for the name, 7 for what follows.
  EXPECT_EQ(screen.CellAt(0, 1).attr, 0x1F);
  EXPECT_EQ(screen.CellAt(8, 1).attr, 0x1F);
  EXPECT_EQ(screen.CellAt(9, 1).attr, 0x17);
  EXPECT_EQ(screen.CellAt(16, 1).attr, 0x17);
  EXPECT_EQ(screen.CellAt(0, 3).attr, 0x17);  // the mode line
  EXPECT_EQ(screen.attr(), kStartAttr);
  EXPECT_EQ(TransferBuffer, nullptr);  // the exit cleanup ran
}

TEST(EntryStartTest, EachHelpWordShowsUsageOnThreeScreensInStartAttribute) {
  // The words mix upper and lower case and come bare, after a slash or after a single dash. The
  // match is on the whole word: "help2" is turned down in a later test.
  static const char* const kWords[] = {"?",    "h",     "/?",    "/h",     "-?",      "-H",
                                       "Help", "-hElp", "/HELP", "HelpMe", "-helpme", "/HelpMe"};
  for (const char* word : kWords) {
    ProgramRig rig;
    rig.pc().SetTextAttr(kStartAttr);
    WriteConfig(rig, "TI-86");
    // One key for each of the two "next screen" prompts; the read count below shows that no third
    // wait follows.
    rig.keys().Push('a');
    rig.keys().Push('b');
    EXPECT_EQ(rig.Run(std::string(word) + " x.86g"), 0) << word;
    // No configuration is read and nothing else is parsed.
    EXPECT_EQ(rig.transcript(), kBannerText + UsageText()) << word;
    EXPECT_EQ(rig.keys().reads(), 2) << word;
    EXPECT_EQ(rig.keys().starved_reads(), 0) << word;

    // The row is taken from the last screen, so the attribute is checked on text printed after
    // both waits.
    const int last = RowStartingWith(rig, "      for heavens sake");
    ASSERT_GE(last, 0) << word;
    EXPECT_EQ(rig.pc().screen().CellAt(6, last).attr, kStartAttr) << word;
    EXPECT_EQ(rig.pc().screen().attr(), kStartAttr) << word;
  }
}

TEST(EntryStartTest, HelpComesBeforeTheMemoryCheck) {
  ProgramRig rig;
  // In the 16-bit build 1000 bytes would end the run with code 15, so exit 0 with the usage text
  // proves the order.
  rig.pc().set_mem_avail(1000);
  EXPECT_EQ(rig.Run("HELP"), 0);
  EXPECT_EQ(rig.transcript(), kBannerText + UsageText());
}

TEST(EntryStartTest, WordsThatAreNoCommandEndWithOneLineOnStandardErrorAndCode1) {
  // The DEL byte is printed as \x7F in the message. Its literal is split before the d, because a
  // hex escape takes in all hex digits that follow and d is one of them.
  static const struct {
    const char* tail;
    const char* shown;  // the word as the line shows it
  } kCases[] = {
      {"help2", "help2"},
      {"man", "man"},
      {"--help", "--help"},
      {"abc", "abc"},
      {"q", "q"},
      {"zz @inc.txt -s", "zz"},
      {"dir", "dir"},
      {"rr all.86g", "rr"},
      {"RX out.86g", "RX"},
      {"XZ a.86g", "XZ"},
      {"r\x7F", "r\\x7F"},
      {"\x7F"
       "d",
       "\\x7Fd"},
  };
  // The message names the program by its build, twice, so both places follow this string.
  const std::string program = testing_support::kBuild32 ? "kavik-ti32" : "kavik-ti";
  for (const auto& c : kCases) {
    ProgramRig rig;
    WriteConfig(rig, "TI-86");
    // The include file exists, so following @inc.txt would succeed and echo its name; the
    // unchanged transcript therefore shows that it was not read.
    rig.dir().Write("inc.txt", "a.86g\r\n");
    EXPECT_EQ(rig.Run(std::string(c.tail)), 1) << c.tail;
    // Parameters after a rejected word are not looked at: no include echo.
    EXPECT_EQ(rig.transcript(), kBannerText + kTi86Mode) << c.tail;
    EXPECT_EQ(rig.pc().error_text(), program + ": unknown command " + c.shown + " ( " + program +
                                         " --help lists the commands )\n")
        << c.tail;
    EXPECT_EQ(rig.keys().reads(), 0) << c.tail;
    // "rr all.86g" looks much like a receive, so this makes sure the rejected word created no
    // file.
    EXPECT_FALSE(rig.dir().Exists("all.86g")) << c.tail;
  }
}

TEST(EntryStartTest, CommandWordsWithCAsSecondLetterAreCommands) {
  for (const char* word : {"rc", "DC", "xC", "d", "M"}) {
    ProgramRig rig;
    WriteConfig(rig, "TI-83");
    // Code 50 is reached after the word has been accepted; a rejected one would give 1 and a line
    // on standard error.
    EXPECT_EQ(rig.Run(word), 50) << word;
    EXPECT_EQ(rig.pc().error_text(), "") << word;
  }
}

TEST(EntryStartTest, ShortMemoryEndsWithKilobytesMissingAndCode15) {
  if (testing_support::kBuild32)
    GTEST_SKIP() << "kavik-ti32 has no memory check (build32_start_test)";
  // kb is short_by / 1024 rounded down: 100 gives 0, 1024 gives 1, and 282136, where nothing is
  // available, gives 275.
  static const struct {
    std::uint32_t short_by;
    const char* kb;
  } kCases[] = {{100, "0"}, {1, "0"}, {1024, "1"}, {2048, "2"}, {282136, "275"}};
  for (const auto& c : kCases) {
    ProgramRig rig;
    rig.pc().SetTextAttr(kStartAttr);
    WriteConfig(rig, "TI-86");
    rig.pc().set_mem_avail(282136 - c.short_by);
    EXPECT_EQ(rig.Run("b x.86g"), 15) << c.short_by;
    EXPECT_EQ(rig.transcript(),
              kBannerText + "Error: cannot allocate enough memory, please free up another " + c.kb +
                  "kb of ram!\n")
        << c.short_by;
    // This exit leaves the banner's colour on the screen, unlike the runs above that put
    // kStartAttr back.
    EXPECT_EQ(rig.pc().screen().attr(), 0x17) << "stays light grey, short by " << c.short_by;
    EXPECT_EQ(TransferBuffer, nullptr) << c.short_by;
  }
}

TEST(EntryStartTest, ExactlyEnoughMemoryRuns) {
  ProgramRig rig;
  WriteConfig(rig, "TI-86");
  // With the case short by 1 above, this fixes the limit in the 16-bit build: 282136 is enough and
  // 282135 is not.
  rig.pc().set_mem_avail(282136);
  EXPECT_EQ(rig.Run(""), 0);
  EXPECT_EQ(rig.transcript(),
            kBannerText + kTi86Mode + "TUI/GUI system not implemented yet, sorry!\n");
}

TEST(EntryStartTest, EachRunStartsFromCleanModuleState) {
  ProgramRig first;
  WriteConfig(first, "TI-83");
  EXPECT_EQ(first.Run("r a.86g =A -a"), 50);
  // Without this the null checks below would prove nothing: the first run must really have left
  // its options behind. The first rig is still alive then, so its destructor cannot be what clears
  // them.
  ASSERT_NE(RunOptions, nullptr);

  // A help run ends before the configuration: nothing of the first run is left.
  ProgramRig second;
  EXPECT_EQ(second.Run("?"), 0);
  EXPECT_EQ(RunOptions, nullptr);
  EXPECT_EQ(ConfigFile, nullptr);
  EXPECT_EQ(SendList, nullptr);
  EXPECT_TRUE(PortSetting.empty());
}

}  // namespace
