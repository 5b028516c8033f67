// The bash completion scripts, run in bash as the shell runs them on a Tab,
// and in an interactive bash on a pseudo-terminal, with bash's own word breaks.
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
  // Whole words, as bash gives them when = and @ break no word.
  const std::string script = "COMP_WORDBREAKS=$' \\t\\n' && source '" + kScript +
                             "' && COMP_WORDS=(" + array +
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
            "--help\n--ports\n--version\nb\nd\nhelp\nm\nr\nrc\ns\nv\nx\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "r"}), "r\nrc\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "d", "-"}), "-a\n-c\n-d\n-e\n-g\n-gu\n-i\n-s\n-sd\n-u\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-g", "new.86g", "a"}), "all.86g\n")
      << "the files of m are saved files too";
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "r", "all.86g", "=ALLP"}), "=ALLPRGM\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "x", "@no"}), "@notes.txt\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "s", "sh"}), "shot.png\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "s", "shot.png", ""}), "\n") << "s takes one name";
}

TEST_F(CompletionTest, DataCommandsTakeSavedFilesAndMInputsTheirOwnKinds) {
  dir_.Write("L1.csv", "");
  dir_.Write("PIC.png", "");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "v", ""}), "PROG.86P\nall.86g\nsaved\nx.86\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-e", "a"}), "all.86g\n");
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-i", "new.86g", ""}),
            "L1.csv\nPIC.png\nnotes.txt\nsaved\nshot.png\n")
      << "the inputs of m -i";
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-i", ""}), "PROG.86P\nall.86g\nsaved\nx.86\n")
      << "the saved file it makes";
  EXPECT_EQ(Complete(dir_, {"kavik-ti", "m", "-i", "new.86g", "A=2"}), "\n") << "a value";
}

// An interactive bash on a pseudo-terminal with both scripts loaded and the
// programs standing in as functions that print their arguments: each line
// is typed with a Tab and run.
class InteractiveCompletionTest : public ::testing::Test {
 protected:
  InteractiveCompletionTest() {
    const std::string scripts = std::string(KAVIK_SOURCE_DIR) + "/completion/";
    dir_.Write("rc",
               "PS1='READY> '\n"
               "source '" +
                   scripts +
                   "kavik-ti'\n"
                   "source '" +
                   scripts +
                   "kavik-vcalc'\n"
                   "kavik-ti() { printf '<%s>' \"$@\"; echo; }\n"
                   "kavik-vcalc() { printf '<%s>' \"$@\"; echo; }\n");
    dir_.Write("kavik.inc", "");
    dir_.Write("mem.86g", "");
    // A saved file of the demo calculator's variables, made by the program.
    const BinaryResult made =
        RunBinary(KAVIK_TI_BINARY, {"r", "all.86g"}, dir_.path(), QuietPorts());
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    for (const char* left : {"kavik-vcalc.86g", "kavik-ti.ini"}) {
      std::filesystem::remove(dir_.PathOf(left));
    }
  }

  // What the stand-in printed for each line, one a line.
  std::string Run(const std::vector<std::string>& lines) {
    std::string typed;
    for (const std::string& line : lines) typed += line + "\t\n";
    typed += "exit\n";
    bool sent = false;
    const PtyRun run = RunInPty(
        "/bin/bash", {"--noprofile", "--rcfile", dir_.PathOf("rc"), "-i"}, dir_.path(),
        {{"INPUTRC", "/dev/null"}, {"HISTFILE", "/dev/null"}}, 24, 200,
        [&](const std::string& so_far, pid_t) {
          if (sent || so_far.find("READY> ") == std::string::npos) return std::string();
          sent = true;
          return typed;
        },
        30'000);
    EXPECT_FALSE(run.result.timed_out) << run.result.out;
    // The stand-ins' lines, after what the terminal's line editing left.
    std::string printed;
    std::istringstream out(run.result.out);
    for (std::string line; std::getline(out, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = line.substr(line.find_last_of('\r') + 1);
      if (line.starts_with("<")) printed += line + "\n";
    }
    return printed;
  }

  TempDir dir_;
};

TEST_F(InteractiveCompletionTest, SelectorsIncludeFilesAndOptionsCompleteAcrossWordBreaks) {
  EXPECT_EQ(Run({"kavik-ti x all.86g =AL", "kavik-ti r all.86g =", "kavik-ti x all.86g =PR",
                 "kavik-ti d @kav", "kavik-vcalc --ac", "kavik-vcalc --action=send-b",
                 "kavik-vcalc --memory m"}),
            "<x><all.86g><=ALL>\n"
            "<r><all.86g><=ALL>\n"
            "<x><all.86g><=PROG1>\n"
            "<d><@kavik.inc>\n"
            "<--action>\n"
            "<--action=send-backup>\n"
            "<--memory><mem.86g>\n");
}

}  // namespace
}  // namespace testing_support
