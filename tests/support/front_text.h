// Texts and set-ups the front-end scenario tests share: the banner, the
// calculator-mode lines, a configuration file, and a run that stops right
// after the command line is parsed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "front/run_options.h"
#include "platform/version.h"
#include "support/build_variant.h"
#include "support/program_run.h"

namespace testing_support {

// The first lines of every run.
inline const std::string kBannerText =
    "\n" + std::string(kBuildBannerPiece) + kVersionText +
    " SILENT Linking software for dos (c) 2026 the kavik-ti authors\n\n";
inline const std::string kTi86Mode = "Iniatilizing for TI-86 mode\n";
inline const std::string kTi83Mode = "Iniatilizing for TI-83 mode\n";
// What a configuration without a Calculator value prints.
inline const std::string kDefaultMode =
    "Autodetection code not yet Written, sorry\nDefaulting to TI-86 mode\n\n" + kTi86Mode;
inline const std::string kTi83Refusal =
    "Note only TI-86 support is currently Working, aborting...\n";

inline void WriteConfig(ProgramRig& rig, std::string_view calculator) {
  rig.dir().Write("kavik-ti.ini",
                  "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=" + std::string(calculator) + "\r\n");
}

// A configuration that selects the TI-83 ends the run with code 50 right
// after the command line is parsed and before any command runs: the parse
// (messages, include echoes, RunOptions) can be checked on its own.
inline int RunParseOnly(ProgramRig& rig, const std::string& command_tail) {
  WriteConfig(rig, "TI-83");
  return rig.Run(command_tail);
}

// The transcript of a parse-only run whose parse wrote `parse_text`.
inline std::string ParseOnlyTranscript(const std::string& parse_text) {
  return kBannerText + kTi83Mode + parse_text + kTi83Refusal;
}

// The file names RunOptions holds after a parse, in order.
inline std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    names.push_back(RunOptions->FileArgs[static_cast<std::size_t>(i)]->FileName.str());
  }
  return names;
}

// The selector names of file argument number file (1-based).
inline std::vector<std::string> SelectorNames(int file) {
  const FileArg& arg = *RunOptions->FileArgs[static_cast<std::size_t>(file)];
  std::vector<std::string> names;
  for (int k = 1; k <= arg.NameCount; ++k) {
    names.push_back(arg.Names[static_cast<std::size_t>(k)].str());
  }
  return names;
}

}  // namespace testing_support
