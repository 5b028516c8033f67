// The bash completion script, run in bash as the shell runs it on a Tab.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const std::string kScript = std::string(KAVIK_SOURCE_DIR) + "/completion/kavik-ti";

// What bash offers for the words of a command line, the last one being
// completed; sorted, one a line.
std::string Complete(const TempDir& dir, const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  const std::string script = "source '" + kScript + "' && COMP_WORDS=(" + array +
                             ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                             " && _kavik_ti && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
  const BinaryResult run = RunBinary("/bin/bash", {"--norc", "-c", script}, dir.path(), {});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    for (const char* name : {"all.86g", "PROG.86P", "x.86", "notes.txt", "all.86gx", "shot.png"}) {
      dir_.Write(name, "");
    }
    std::filesystem::create_directory(dir_.PathOf("saved"));
    dir_.Write("saved/in.86g", "");
  }
  TempDir dir_;
};

TEST_F(CompletionTest, FileArgumentOfDXRAndRcCompletesToTheSavedFilesAndDirectories) {
  for (const char* command : {"d", "x", "r", "rc", "RC", "X"}) {
    EXPECT_EQ(Complete(dir_, {"kavik-ti", command, ""}), "PROG.86P\nall.86g\nsaved\nx.86\n")
        << command;
  }
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "d", "a"}), "all.86g\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "x", "all.86g", "=A", ""}),
            "PROG.86P\nall.86g\nsaved\nx.86\n")
      << "every later file argument too";
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "d", "saved/"}), "saved/in.86g\n");
}

TEST_F(CompletionTest, CommandWordsSwitchesSelectorsAndIncludeFiles) {
  EXPECT_EQ(Complete(dir_, {"kavik-ti", ""}),
            "--help\n--ports\n--version\nb\nd\nhelp\nm\nr\nrc\ns\nx\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "r"}), "r\nrc\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "d", "-"}), "-a\n-c\n-d\n-g\n-gu\n-s\n-sd\n-u\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-g", "new.86g", "a"}), "all.86g\n")
      << "the files of m are saved files too";
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "r", "all.86g", "=ALLP"}), "=ALLPRGM\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "x", "@no"}), "@notes.txt\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "s", "sh"}), "shot.png\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "s", "shot.png", ""}), "\n") << "s takes one name";
}

}  // namespace
}  // namespace testing_support
