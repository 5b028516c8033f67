// The built programs in a shell and in scripts: output piped, --help and
// --version, NO_COLOR on a terminal, and failures that end with their codes
// (a mistyped command word and arguments refused among them).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "host/vt_screen.h"
#include "platform/version.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const std::string kProgram = KAVIK_TI_BINARY;
const std::string kProgram32 = KAVIK_TI32_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ShellUseTest, PipedReceiveGivesOneFinishedLinePerVariable) {
  for (const std::string& program : {kProgram, kProgram32}) {
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    // At the realistic pace the progress line goes through many states.
    const BinaryResult run = RunBinary(program, {"r", "all.86g"}, dir.path(),
                                       QuietPorts({{"KAVIK_VIRTUALPACE", "real"}}));
    ASSERT_EQ(run.exit_code, 0) << program << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('%'), std::string::npos) << "no intermediate state:\n" << run.out;
    const std::regex done_line(
        "Getting variable : +[A-Za-z0-9]+, [A-Za-z]+ +Progress : \\[(■){10}\\] Done "
        "+[0-9]+:[0-9]{2}");
    int variables = 0;
    for (const std::string& line : Lines(run.out)) {
      if (line.find("Getting variable") == std::string::npos) continue;
      ++variables;
      EXPECT_TRUE(std::regex_match(line, done_line)) << program << ": " << line;
    }
    EXPECT_EQ(variables, 11) << program << " (the demo memory)\n" << run.out;
    EXPECT_NE(run.out.find("Opening Port . Done\n"), std::string::npos) << "the rest as before";
  }
}

TEST(ShellUseTest, MistypedCommandWordFailsWithOneLineOnStandardError) {
  for (const std::string& program : {kProgram, kProgram32}) {
    const std::string name = program == kProgram ? "kavik-ti" : "kavik-ti32";
    for (const char* word : {"rr", "dir"}) {
      TempDir dir;
      dir.Write("kavik-ti.ini", kIni);
      const BinaryResult run = RunBinary(program, {word, "all.86g"}, dir.path(), QuietPorts());
      EXPECT_EQ(run.exit_code, 1) << name << " " << word;
      EXPECT_EQ(run.err, name + ": unknown command " + word + " ( " + name +
                             " --help lists the commands )\n");
      // Standard output as a run without a command word shows it.
      EXPECT_TRUE(run.out.ends_with("Iniatilizing for TI-86 mode\n")) << run.out;
      EXPECT_FALSE(dir.Exists("all.86g")) << name << " " << word;
      EXPECT_EQ(dir.Read("kavik-ti.ini"), kIni) << name << " " << word;
    }
  }
}

TEST(ShellUseTest, OnATerminalTheUnknownWordLineStandsBelowTheLastScreen) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  const PtyRun run = RunInPty(kProgram, {"rr"}, dir.path(), QuietPorts(), 24, 80, nullptr);
  EXPECT_EQ(run.result.exit_code, 1);
  VtScreen screen(24, 80);
  screen.Feed(run.result.out);
  int line_row = -1;
  int banner_row = -1;
  for (int row = 0; row < 24; ++row) {
    if (screen.Row(row).starts_with("kavik-ti: unknown command rr ( kavik-ti --help"))
      line_row = row;
    if (screen.Row(row).find("SILENT Linking software") != std::string::npos) banner_row = row;
  }
  EXPECT_GT(line_row, banner_row) << run.result.out;
  EXPECT_GE(banner_row, 0) << run.result.out;
}

TEST(ShellUseTest, ArgumentsThatCannotAllBeDoneEndWithTheirLineAndCode1) {
  std::string many;
  for (int i = 1; i <= 600; ++i) many += "f" + std::to_string(i) + ".86g\r\n";
  std::string selectors;
  for (int i = 1; i <= 1100; ++i) selectors += "=N" + std::to_string(i) + "\r\n";
  static const struct {
    std::vector<std::string> args;
    const char* line;
  } kCases[] = {
      {{"m", "-g", "out.86g", "@many.txt"}, "Error : more than 512 file names, nothing done"},
      {{"r", "out.86g", "@selectors.txt"},
       "Error : more than 1023 variable names for out.86g, nothing done"},
      {{"r", "out.86g", "=A", "out.86g", "=B"},
       "Error : out.86g named twice to receive into, nothing done"},
      {{"r", "@self.txt"}, "Error : include file self.txt includes itself, nothing done"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    dir.Write("many.txt", many);
    dir.Write("selectors.txt", selectors);
    dir.Write("self.txt", "out.86g\r\n@self.txt\r\n");
    const BinaryResult run = RunBinary(kProgram, c.args, dir.path(), QuietPorts());
    EXPECT_EQ(run.exit_code, 1) << c.line;
    EXPECT_TRUE(run.out.ends_with(std::string(c.line) + "\n")) << run.out;
    EXPECT_FALSE(dir.Exists("out.86g")) << c.line;
    EXPECT_TRUE(dir.Beside("out.86g").empty()) << c.line;
    EXPECT_EQ(run.out.find("Opening Port"), std::string::npos) << "the link stays closed";
  }
}

TEST(ShellUseTest, HelpAndVersionAreAnsweredBeforeTheProgramStarts) {
  for (const std::string& program : {kProgram, kProgram32}) {
    const std::string name = program == kProgram ? "kavik-ti" : "kavik-ti32";
    TempDir dir;
    const BinaryResult help = RunBinary(program, {"--help"}, dir.path(), QuietPorts());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: " + name + " COMMAND")) << help.out;
    for (const char* part :
         {"  rc FILE", "  -a ", "=NAME", "@FILE", "KAVIK_LPT1", "man kavik-ti"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(help.err, "");
    const BinaryResult version = RunBinary(program, {"--version"}, dir.path(), QuietPorts());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, name + " " + std::string(kVersionNumbers) + "α\n");
    // Neither the banner nor the virtual calculator's memory file: the
    // program did not run.
    EXPECT_EQ(help.out.find("SILENT Linking"), std::string::npos);
    EXPECT_FALSE(dir.Exists("kavik-vcalc.86g"));
    EXPECT_FALSE(dir.Exists("kavik-ti.ini"));
  }
  // Anywhere but first, the words go to the program as before.
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  const BinaryResult later = RunBinary(kProgram, {"d", "--help"}, dir.path(), QuietPorts());
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_NE(later.out.find("Unknown switch --help"), std::string::npos) << later.out;
}

// Whether any cell of the terminal was drawn in colour while the progress
// screen was up, and whether colour was ever set.
struct Coloured {
  bool cells = false;
  bool sequences = false;
};

Coloured RunOnTerminal(const EnvSettings& env) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  VtScreen vt(25, 80);
  std::size_t fed = 0;
  Coloured seen;
  auto watch = [&](const std::string& so_far, pid_t) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    for (int y = 0; y < 25; ++y) {
      for (int x = 0; x < 80; ++x) {
        seen.cells = seen.cells || vt.At(y, x).foreground != -1 || vt.At(y, x).background != -1;
      }
    }
    return std::string();
  };
  PtyRun run = RunInPty(kProgram, {"r", "all.86g"}, dir.path(), QuietPorts(env), 25, 80, watch);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_NE(run.result.out.find("Done"), std::string::npos);
  seen.sequences = std::regex_search(run.result.out, std::regex("\x1b\\[0;[0-9;]*m"));
  return seen;
}

TEST(ShellUseTest, NoColorOnATerminalDrawsTheScreenWithoutColour) {
  const Coloured plain = RunOnTerminal({{"NO_COLOR", "1"}});
  EXPECT_FALSE(plain.cells);
  EXPECT_FALSE(plain.sequences);
  // The same run without it sets colours, as does an empty NO_COLOR. (Which
  // frames the watch sees depends on the pace of the pseudo-terminal, so the
  // sequences are what is checked here.)
  EXPECT_TRUE(RunOnTerminal({}).sequences);
  EXPECT_TRUE(RunOnTerminal({{"NO_COLOR", ""}}).sequences);
}

TEST(ShellUseTest, FailuresOnceReportedAsSuccessEndWithTheirCodes) {
  static const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } kCases[] = {
      {{"x", "prog.86p"}, 10, "File prog.86p not found!\n"},
      {{"d", "typo.86g"}, 10, "File typo.86g not found!\n"},
      {{"r"}, 1, "Error : a file name is needed, for example: kavik-ti r all.86g\n"},
      {{"r", "out.86g", "=NOPE"}, 1, "Error var name/number not found on calc\n"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    const BinaryResult run = RunBinary(kProgram, c.args, dir.path(), QuietPorts());
    EXPECT_EQ(run.exit_code, c.code) << c.message;
    EXPECT_TRUE(run.out.ends_with(c.message)) << run.out;
    EXPECT_FALSE(dir.Exists("out.86g"));
    EXPECT_EQ(dir.Read("kavik-ti.ini"), kIni);
  }
}

}  // namespace
}  // namespace testing_support
