// Text from outside the program (values of the host mapping, file names) as
// the built program prints it: control characters shown as \xHH, never sent
// to the terminal or pipe as they are.
#include <gtest/gtest.h>

#include <string>

#include "host/binary_run.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

bool HasEscape(const std::string& text) { return text.find('\x1B') != std::string::npos; }

TEST(OutsideTextTest, HostValuesWithEscapeSequencesAreShownNotObeyed) {
  static const struct {
    const char* what;
    const char* key;
    std::string value;
    const char* shown;  // in --ports and in the error line
  } kCases[] = {
      {"a device path", "LPT1", "/nonexistent/\x1B[2J\x1B[31mparport9",
       "/nonexistent/\\x1B[2J\\x1B[31mparport9"},
      {"a value that is no mapping", "COM1", "x\x1B]2\x07\btitle", "x\\x1B]2\\x07\\x08title"},
      {"a C1 control sequence", "LPT1",
       "/dev/\xC2\x9B"
       "2Jx",
       "/dev/\\xC2\\x9B"
       "2Jx"},
  };
  for (const auto& c : kCases) {
    for (const bool from_file : {true, false}) {
      TempDir dir;
      EnvSettings env = QuietPorts();
      if (from_file) {
        env.erase(std::string("KAVIK_") + c.key);
        dir.Write("kavik-ti.ini",
                  std::string(kIni) + "[Host]\r\n" + c.key + "=" + c.value + "\r\n");
      } else {
        dir.Write("kavik-ti.ini", kIni);
        env[std::string("KAVIK_") + c.key] = c.value;
      }
      const std::string label =
          std::string(c.what) + (from_file ? " in the file" : " in the environment");
      const BinaryResult ports = RunBinary(KAVIK_TI_BINARY, {"--ports"}, dir.path(), env);
      const BinaryResult run = RunBinary(KAVIK_TI_BINARY, {"d"}, dir.path(), env);
      EXPECT_EQ(run.exit_code, 255) << label << run.out << run.err;
      for (const std::string& text : {ports.out, ports.err, run.out, run.err}) {
        EXPECT_FALSE(HasEscape(text)) << label << ": " << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << label;
        EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << label;
      }
      EXPECT_NE((ports.out + ports.err).find(c.shown), std::string::npos)
          << label << ": " << ports.out << ports.err;
      EXPECT_NE(run.err.find(c.shown), std::string::npos) << label << ": " << run.err;
    }
  }
}

TEST(OutsideTextTest, FileNamesInMessagesAreShown) {
  // kavik-ti32 splits its command line at blanks only: the name keeps its ESC.
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  const BinaryResult run =
      RunBinary(KAVIK_TI32_BINARY, {"x", "gone\x1B[2J.86g"}, dir.path(), QuietPorts());
  EXPECT_FALSE(HasEscape(run.out + run.err)) << run.out << run.err;
  EXPECT_NE(run.out.find("gone\\x1B[2J.86g"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace testing_support
