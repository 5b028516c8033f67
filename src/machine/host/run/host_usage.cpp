/*
 * Answers --help and --version on standard output and ends the process with the success code.
 * AnswerHostOptions picks the text by the first argument, HostUsageText or HostVersionText builds
 * it, and WriteOut hands it to the descriptor directly, without stdio's buffer. With other
 * arguments control simply returns to the caller. ProgramBaseName stands apart from this path and
 * also serves HostRun for the prefix of its messages.
 */
#include "machine/host/run/host_usage.h"

#include <unistd.h>

#include <cstdlib>

#include "machine/host/console/cp437.h"
#include "platform/exit_code.h"
#include "platform/version.h"

namespace machine {
namespace {

// One line per command, switch or selector; "%" stands for the program's name.
constexpr std::string_view kUsageLines[] = {
    "Usage: % COMMAND [SWITCHES] [FILE [=SELECTOR ...] ...] [@INCLUDE-FILE]",
    "Moves data between this PC and a TI-86 calculator over a link cable.",
    "",
    "Commands (case does not matter):",
    "  d                 list the calculator's directory and free memory",
    "  d FILE ...        list the directories of saved files (no link is opened)",
    "  r FILE ...        receive variables into new saved files (Kavik-86 form)",
    "  rc FILE ...       receive in the standard **TI86** form (at most 64000 bytes)",
    "  x FILE ...        send the variables of saved files to the calculator",
    "  s [FILE]          capture the screen into FILE: a PNG when the name ends in",
    "                    .png, else a bitmap; no FILE: the bitmap on standard output",
    "  v FILE ...        show the selected variables of saved files: values in the",
    "                    calculator's notation, pictures, the rest in hex",
    "  b FILE            wait for a backup or variables sent from the calculator's",
    "                    LINK menu and save them in FILE",
    "  m -g FILE FILES   group the selected entries of FILES into a new FILE",
    "  m -u FILE         write each selected entry of FILE as a file of its own",
    "  m -gu FILE FILES  update FILE with the entries of FILES (and INPUTs as -i)",
    "  m -e FILE         export each selected variable of FILE to a file of its",
    "                    own: lists, vectors, matrices NAME.csv, pictures NAME.png,",
    "                    numbers and strings NAME.txt (existing files are kept)",
    "  m -i OUT INPUT .. make the saved file OUT from NAME.csv, NAME.png, NAME.txt",
    "                    and NAME=VALUE: A=2.5 Z=(1,-2) L1={1,2} V=[1,2]",
    "                    MAT=[[1,2][3,4]] S=\"HI\" (quoted for the shell)",
    "  m -d FILE =SEL    remove the selected entries from FILE",
    "  help              the program's own usage text (also ?, h, /?, -h, helpme)",
    "  (none)            on a terminal: the full-screen mode",
    "",
    "Switches:",
    "  -a                find the cable and write its port into kavik-ti.ini",
    "  -s, -sd           sort listings and received variables by name, ascending",
    "                    or descending; -c: the case of letters counts",
    "",
    "Selectors (after the file they belong to; none selects every variable):",
    "  =NAME             the variable of that name (case matters)",
    "  =N, =$HEX         the directory entry with that number, counted from 0",
    "  =ALL              every variable",
    "  =ALLPRGM,STR      the variables of type groups: PRGM STR REAL CPLX VEC VC",
    "",
    "  @FILE             read further arguments from FILE, one per line",
    "",
    "Host mapping: what stands behind LPT1..LPT3 and COM1..COM4 comes from the",
    "section [Host] of kavik-ti.ini in the current directory, overridden by",
    "KAVIK_LPT1 ... KAVIK_COM4: a device (/dev/parport0, /dev/ttyUSB0), virtual",
    "(the virtual TI-86), loopback, none; blacklink:TTY (LPT: the black serial",
    "cable), silverlink or silverlink:BUS:ADDRESS (COM: the USB cable).",
    "KAVIK_VIRTUALMEMORY, KAVIK_VIRTUALPACE (real, instant), KAVIK_VIRTUALFAULT",
    "and KAVIK_VIRTUALACTION set up the virtual TI-86.",
    "NO_COLOR set: the screen is drawn without colours.",
    "",
    "  --help            this text",
    "  --version         the version",
    "  --ports           what stands behind each port, and whether it opens now",
    "",
    "Exit codes, files and everything else: man kavik-ti",
};

// The kernel may take only part of the text, so the view moves on by the count it took: 4096 of
// 5000 bytes leaves 904 for the next call.
void WriteOut(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, rest.data(), rest.size());
    // Zero ends the loop as well as an error does, because repeating a write that takes nothing
    // would never finish.
    if (put <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

// Only the first "%" of a line is replaced; a second would be printed as it stands. In "Usage: %
// COMMAND" it is found at 7, so the line becomes the 7 characters before it, the name, and the
// rest from 8 on. The name is not searched, so a "%" in it does no harm.
std::string HostUsageText(std::string_view name) {
  std::string text;
  for (std::string_view line : kUsageLines) {
    const std::size_t at = line.find('%');
    if (at == std::string_view::npos) {
      text += line;
    } else {
      text += line.substr(0, at);
      text += name;
      // Also holds for a "%" at the very end of a line: substr at the string's length gives an
      // empty piece and does not throw.
      text += line.substr(at + 1);
    }
    // The table's lines carry no line ends of their own, so an empty entry comes out as a blank
    // line.
    text += '\n';
  }
  return text;
}

// "/usr/bin/kavik-ti" has its last slash at 8 and gives what starts at 9. An empty path, or one
// that ends in a slash, leaves nothing and gets the fixed name.
std::string ProgramBaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "kavik-ti" : name;
}

// The version text is kept in code page 437 and has to be converted for a UTF-8 host; the name is
// passed on as it came.
std::string HostVersionText(std::string_view name) {
  return std::string(name) + " " + Cp437ToUtf8(kVersionText) + "\n";
}

// Only the first argument counts, and it must match exactly, case included. "--help" after a
// command, or another word such as "--ports", is left to the caller.
void AnswerHostOptions(const std::vector<std::string>& args, std::string_view name) {
  if (args.empty()) return;
  if (args.front() == "--help") {
    WriteOut(HostUsageText(name));
  } else if (args.front() == "--version") {
    WriteOut(HostVersionText(name));
  } else {
    return;
  }
  // Reached only after one of the two texts was written, so a caller that gets control back knows
  // that nothing was answered.
  std::exit(ExitStatus(ExitCode::kOk));
}

}  // namespace machine
