// cmake --install puts the programs and their manual pages in place; a fresh
// clone built as README says installs, and make test then runs tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "platform/version.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

TEST(InstallTest, InstallsBothProgramsAndTheManualPage) {
  TempDir prefix;
  const std::string build_dir = std::filesystem::path(KAVIK_TI_BINARY).parent_path().string();
  BinaryResult install = RunBinary(
      "/bin/sh", {"-c", "cmake --install '" + build_dir + "' --prefix '" + prefix.path() + "'"},
      prefix.path(), {});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  EXPECT_TRUE(IsExecutable(prefix.PathOf("bin/kavik-ti")));
  EXPECT_TRUE(IsExecutable(prefix.PathOf("bin/kavik-ti32")));
  const std::string page = prefix.Read("share/man/man1/kavik-ti.1");
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(page.starts_with(".TH KAVIK-TI 1 \"2026\" \"kavik-ti " +
                               std::string(kVersionNumbers) + "\""))
      << "the programs' version: " << page.substr(0, page.find('\n'));
  EXPECT_TRUE(std::filesystem::exists(prefix.PathOf("share/man/man1/kavik-ti32.1")));

  // The page covers every exit code and every key of the host mapping.
  for (const char* code : {"0", "1", "10", "12", "15", "20", "30", "50", "100", "203", "255"}) {
    EXPECT_NE(page.find(std::string(".TP\n.B ") + code + "\n"), std::string::npos)
        << "exit code " << code;
  }
  for (const char* key : {"LPT1", "COM1", "VirtualMemory", "VirtualPace", "VirtualFault",
                          "KAVIK_LPT1", "Port", "Calculator", "ALLWAYSDETECT"}) {
    EXPECT_NE(page.find(key), std::string::npos) << key;
  }
  // Bash finds the completion under each program's name.
  const std::string completion = prefix.Read("share/bash-completion/completions/kavik-ti");
  EXPECT_NE(completion.find("complete -F _kavik_ti kavik-ti kavik-ti32"), std::string::npos);
  EXPECT_EQ(prefix.Read("share/bash-completion/completions/kavik-ti32"), completion);
  for (const char* word : {"silverlink", "blacklink:", "--ports", "60-kavik-ti.rules"}) {
    EXPECT_NE(page.find(word), std::string::npos) << word;
  }
  // The udev rule that gives the logged-in user the SilverLink.
  const std::string rule = prefix.Read("lib/udev/rules.d/60-kavik-ti.rules");
  EXPECT_NE(rule.find("ATTR{idVendor}==\"0451\", ATTR{idProduct}==\"e001\", TAG+=\"uaccess\""),
            std::string::npos)
      << rule;

  // The installed program runs (b without a file name stops before the link).
  BinaryResult run = RunBinary(prefix.PathOf("bin/kavik-ti"), {"b"}, prefix.path(),
                               {{"KAVIK_LPT1", "none"}, {"KAVIK_COM1", "none"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Getting Backup?"), std::string::npos) << run.out;
}

TEST(InstallTest, InstallsTheVirtualCalculatorAndItsManualPage) {
  TempDir prefix;
  const std::string build_dir = std::filesystem::path(KAVIK_VCALC_BINARY).parent_path().string();
  BinaryResult install = RunBinary(
      "/bin/sh", {"-c", "cmake --install '" + build_dir + "' --prefix '" + prefix.path() + "'"},
      prefix.path(), {});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  ASSERT_TRUE(IsExecutable(prefix.PathOf("bin/kavik-vcalc")));
  const std::string page = prefix.Read("share/man/man1/kavik-vcalc.1");
  EXPECT_TRUE(page.starts_with(".TH KAVIK-VCALC 1 \"2026\" \"kavik-ti " +
                               std::string(kVersionNumbers) + "\""))
      << "the programs' version: " << page.substr(0, page.find('\n'));
  // Options as the page writes them (\- is a hyphen to roff).
  for (const char* option :
       {"\\-\\-line", "\\-\\-memory", "\\-\\-fault", "\\-\\-once", "\\-\\-help", "\\-\\-version",
        "SIGINT", "SIGTERM", "SIGHUP", "KAVIK_COM1"}) {
    EXPECT_NE(page.find(option), std::string::npos) << option;
  }
  // Its completion, loaded as bash loads it: on its own, from where it is installed.
  const std::string completion = prefix.PathOf("share/bash-completion/completions/kavik-vcalc");
  BinaryResult loaded = RunBinary(
      "/bin/bash", {"--norc", "-c", "source '" + completion + "' && complete -p kavik-vcalc"},
      prefix.path(), {});
  EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "complete -F _kavik_vcalc kavik-vcalc\n") << loaded.err;
  BinaryResult run = RunBinary(prefix.PathOf("bin/kavik-vcalc"), {"--version"}, prefix.path(), {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("kavik-vcalc ")) << run.out;
}

// The shell lines of README's "Installing" block, comments off.
std::vector<std::string> ReadmeInstallLines() {
  std::ifstream file(std::string(KAVIK_SOURCE_DIR) + "/README.md");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  const std::size_t section = text.find("\n## Installing\n");
  if (section == std::string::npos) return lines;
  const std::size_t open = text.find("```\n", section);
  const std::size_t close = text.find("```", open + 4);
  std::istringstream block(text.substr(open + 4, close - open - 4));
  for (std::string line; std::getline(block, line);) {
    line = line.substr(0, line.find(" #"));
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

BinaryResult Shell(const std::string& command, const std::string& dir) {
  return RunBinary("/bin/sh", {"-c", command + " 2>&1"}, dir, {}, 280'000);
}

TEST(InstallTest, FreshCloneBuiltAsTheReadmeSaysInstallsAndMakeTestThenRunsTests) {
  const std::string source = KAVIK_SOURCE_DIR;
  const BinaryResult head = Shell("git -C '" + source + "' rev-parse HEAD", source);
  if (head.exit_code != 0) GTEST_SKIP() << "the sources are no git checkout";
  TempDir dir;
  const std::string clone = dir.PathOf("clone");
  const std::string prefix = dir.PathOf("prefix");
  // What is committed, as a new user gets it.
  BinaryResult step = Shell(
      "git clone -q '" + source + "' clone && git -C clone checkout -q " + head.out.substr(0, 40),
      dir.path());
  ASSERT_EQ(step.exit_code, 0) << step.out;

  const std::vector<std::string> lines = ReadmeInstallLines();
  ASSERT_EQ(lines.size(), 3u);
  for (std::string line : lines) {
    if (line.starts_with("sudo ")) line = line.substr(5) + " --prefix '" + prefix + "'";
    step = Shell(line, clone);
    ASSERT_EQ(step.exit_code, 0) << line << "\n" << step.out;
  }
  EXPECT_TRUE(IsExecutable(prefix + "/bin/kavik-ti"));
  EXPECT_TRUE(IsExecutable(prefix + "/bin/kavik-vcalc"));
  EXPECT_FALSE(std::filesystem::exists(clone + "/build")) << "the release has a folder of its own";
  // That folder has no tests, and ctest there says so instead of passing.
  step = Shell("ctest --test-dir build-release --output-on-failure", clone);
  EXPECT_NE(step.exit_code, 0) << step.out;
  EXPECT_NE(step.out.find("-DKAVIK_TESTS=OFF"), std::string::npos) << step.out;

  // make test switches the tests on even in a folder configured without them;
  // one small suite stands for all (the whole suite runs this test).
  step = Shell("cmake -S . -B build -DKAVIK_TESTS=OFF >/dev/null", clone);
  ASSERT_EQ(step.exit_code, 0) << step.out;
  step = Shell("make test TEST_ONLY=support_lib/string_helpers_test", clone);
  EXPECT_EQ(step.exit_code, 0) << step.out;
  EXPECT_NE(step.out.find("100% tests passed"), std::string::npos) << step.out;
  EXPECT_NE(step.out.find("StringHelpersTest"), std::string::npos) << step.out;
  // With nothing to run, make test fails.
  step = Shell("make test TEST_ONLY=no_such_suite", clone);
  EXPECT_NE(step.exit_code, 0) << step.out;
}

}  // namespace
}  // namespace testing_support
