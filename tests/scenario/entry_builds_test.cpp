// The two built programs run as a user runs them: what differs between the
// 16-bit and the 32-bit build at start and in include nesting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/host/console/cp437.h"
#include "platform/version.h"
#include "support/temp_dir.h"

namespace {

struct ProgramResult {
  int code = -1;
  std::string output;
};

// Runs the binary in dir with stdin from /dev/null and stdout captured.
ProgramResult RunBinary(const std::string& binary, const std::string& dir,
                        const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  ProgramResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class EntryBuildsTest : public ::testing::Test {
 protected:
  EntryBuildsTest() {
    // No devices and an instant pace give the programs a virtual clock: the
    // pauses of the include files cost nothing.
    dir_.Write("kavik-ti.ini",
               "[Kavik-TI]\r\nCalculator=TI-83\r\n\r\n[Host]\r\nVirtualPace=instant\r\n"
               "LPT1=none\r\nLPT2=none\r\nLPT3=none\r\n"
               "COM1=none\r\nCOM2=none\r\nCOM3=none\r\nCOM4=none\r\n");
    // A chain of include files, each one level deeper.
    for (int level = 1; level <= 130; ++level) {
      const std::string n = std::to_string(level);
      dir_.Write("inc" + n + ".txt",
                 "a" + n + ".86g\r\n@inc" + std::to_string(level + 1) + ".txt\r\n");
    }
  }
  testing_support::TempDir dir_;
};

TEST_F(EntryBuildsTest, SixteenBitBuildNamesItselfAndReadsNineLevels) {
  const ProgramResult run = RunBinary(KAVIK_TI_BINARY, dir_.path(), {"r", "@inc1.txt"});
  EXPECT_EQ(run.code, 50);
  EXPECT_EQ(run.output.rfind("\nKavik-TI " + machine::Cp437ToUtf8(kVersionText) + " SILENT", 0), 0u)
      << run.output;
  EXPECT_NE(run.output.find("\n9: a9.86g\nOpening include file : inc10.txt\n"
                            "Error : include files nested more than 9 deep, nothing done\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("\n10: "), std::string::npos);
}

TEST_F(EntryBuildsTest, ThirtyTwoBitBuildNamesItselfAndReads128Levels) {
  const ProgramResult run = RunBinary(KAVIK_TI32_BINARY, dir_.path(), {"r", "@inc1.txt"});
  EXPECT_EQ(run.code, 50);
  EXPECT_EQ(run.output.rfind("\nKavik-TI'32 " + machine::Cp437ToUtf8(kVersionText) + " SILENT", 0),
            0u)
      << run.output;
  EXPECT_NE(run.output.find("\n128: a128.86g\nOpening include file : inc129.txt\n"
                            "Error : include files nested more than 128 deep, nothing done\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("\n129: "), std::string::npos);
}

}  // namespace
