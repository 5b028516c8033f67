// cmake --install puts the programs and their manual pages in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
  BinaryResult run = RunBinary(prefix.PathOf("bin/kavik-vcalc"), {"--version"}, prefix.path(), {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("kavik-vcalc ")) << run.out;
}

}  // namespace
}  // namespace testing_support
