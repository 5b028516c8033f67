#include "front/command_line.h"

#include <string>
#include <vector>

#include "display/wait_for_key.h"
#include "front/build_limits.h"
#include "front/file_checks.h"
#include "front/run_options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"
#include "support/string_helpers.h"

std::unique_ptr<RunOptionsBlock> RunOptions;
std::int16_t IncludeDepth = 0;
bool ArgumentsRefused = false;

namespace {

constexpr std::size_t kMaxFileNameLength = decltype(FileArg::FileName)::kCapacity;
constexpr std::size_t kMaxIncludeLineLength = 127;
// Include files opened in one run; each open also waits 100 ms.
constexpr long kMaxIncludeFiles = 1024;
// Room for every file argument with all its names.
long MaxIncludedArguments() { return static_cast<long>(kMaxFileArgs) * (kMaxNamesPerFile + 1); }

// The include files being read, outermost first, and the run's totals.
std::vector<std::string> OpenIncludes;
long IncludeFilesOpened = 0;
long IncludedArguments = 0;

// One line, and nothing more is taken from the arguments.
void RefuseArguments(const std::string& why) {
  WriteLine("Error : " + why + ", nothing done");
  ArgumentsRefused = true;
}

// Two spellings of one name as far as the text shows it ("./a" is "a").
std::string PlainName(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/' && !plain.empty() && plain.back() == '/') continue;
    plain.push_back(name[i]);
  }
  while (plain.starts_with("./") && plain.size() > 2) plain.erase(0, 2);
  return plain;
}

struct TypeGroupKeyword {
  std::string_view keyword;
  std::string_view code;
};

constexpr TypeGroupKeyword kTypeGroupKeywords[] = {
    {"PRG", ",P"},      {"PRGS", ",P"},    {"PRGM", ",P"},     {"PROGRAM", ",P"}, {"PRGMS", ",P"},
    {"PROGRAMS", ",P"}, {"PROG", ",P"},    {"PROGS", ",P"},    {"P", ",P"},       {"STRNG", ",S"},
    {"STRING", ",S"},   {"STRNGS", ",S"},  {"STRINGS", ",S"},  {"STR", ",S"},     {"STRS", ",S"},
    {"S", ",S"},        {"REAL", ",R"},    {"REALS", ",R"},    {"R", ",R"},       {"CPLX", ",C"},
    {"CPLXS", ",C"},    {"COMPLEX", ",C"}, {"COMPLEXS", ",C"}, {"C", ",C"},       {"VEC", ",V"},
    {"VECS", ",V"},     {"VECT", ",V"},    {"VECTS", ",V"},    {"VECTR", ",V"},   {"VECTRS", ",V"},
    {"VECTOR", ",V"},   {"VECTORS", ",V"}, {"V", ",V"},        {"VC", ",VC"},
};

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

FileArg* LastFileArg() {
  if (RunOptions->FileCount <= 0) return nullptr;
  return RunOptions->FileArgs[static_cast<std::size_t>(RunOptions->FileCount)].get();
}

// A cut name would read or overwrite another file than the one meant.
void StoreFileArgument(const String255& name) {
  if (RunOptions->FileCount >= kMaxFileArgs) {
    RefuseArguments("more than " + std::to_string(kMaxFileArgs) + " file names");
    return;
  }
  if (name.size() > kMaxFileNameLength) {
    WriteLine("Error : file name longer than 80 characters skipped : " + VisibleText(name));
    RunOptions->SkippedArguments += 1;
    return;
  }
  RunOptions->FileCount += 1;
  auto arg = std::make_unique<FileArg>();
  arg->FileName = name;
  RunOptions->FileArgs[static_cast<std::size_t>(RunOptions->FileCount)] = std::move(arg);
}

// The group codes of a list such as "PRGM,STR+real"; empty when no keyword is
// known.
String255 TypeGroupCodes(std::string_view list) {
  String255 codes;
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",+");
    const String255 keyword = UpperCase(TrimSpaces(list.substr(0, end)));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    for (const TypeGroupKeyword& entry : kTypeGroupKeywords) {
      if (keyword == entry.keyword) codes.Append(entry.code);
    }
  }
  return codes;
}

// Groups add to the groups already given; "ALL" covers them all.
void AddTypeGroups(FileArg* arg, std::string_view list) {
  const String255 codes = TypeGroupCodes(list);
  if (codes.empty() || arg->TypeGroups == "ALL") {
    arg->TypeGroups = "ALL";
  } else {
    arg->TypeGroups.Append(codes);
  }
}

void OpenIncludeArgument(std::string_view name) {
  WriteText("Opening include file : ");
  WriteText(VisibleText(name));
  if (FileExists(name)) {
    EndLine();
    ReadIncludeFile(name);
  } else if (const std::string note = NotAFileNote(name); !note.empty()) {
    WriteLine(" Error file not read" + note);
  } else {
    WriteLine(" Error file does not exist");
  }
}

// What a trimmed include-file line asks for, for telling whether the line
// limit would change it.
String255 LineMeaning(std::string_view line) {
  const String255 t = TrimSpaces(line);
  if (t.empty() || t[0] == ';') return String255();
  if (t[0] == '@') return t;
  return TrimSpaces(StripComment(t));
}

void ReadIncludeLine(std::string_view line) {
  if (ArgumentsRefused) return;
  const std::string_view used = line.substr(0, kMaxIncludeLineLength);
  if (used.size() < line.size() && LineMeaning(used) != LineMeaning(line)) {
    WriteLine("Error : include file line longer than 127 characters skipped");
    return;
  }
  const String255 t = TrimSpaces(used);
  if (t.empty()) return;
  if (t[0] != ';' && ++IncludedArguments > MaxIncludedArguments()) {
    RefuseArguments("more than " + std::to_string(MaxIncludedArguments()) +
                    " arguments from include files");
    return;
  }
  auto echo = [&] { WriteLine(std::to_string(IncludeDepth) + ": " + VisibleText(t)); };
  switch (t[0]) {
    case '-':
      HandleSwitch(t);
      break;
    case '@':
      OpenIncludeArgument(t.view().substr(1));
      break;
    case '=':
      echo();
      AddSelector(t);
      break;
    case ';':
      break;
    default:
      echo();
      AddFileArgument(t);
      break;
  }
}

// A receive writes each of its files once: a second selection for the same
// file would replace the first.
void RefuseOutputNamedTwice() {
  const RunOptionsBlock& options = *RunOptions;
  if (options.Command != 'R') return;
  for (int i = 2; i <= options.FileCount; ++i) {
    const std::string name = PlainName(options.FileArgs[static_cast<std::size_t>(i)]->FileName);
    for (int j = 1; j < i; ++j) {
      if (PlainName(options.FileArgs[static_cast<std::size_t>(j)]->FileName) == name) {
        RefuseArguments(VisibleText(options.FileArgs[static_cast<std::size_t>(i)]->FileName) +
                        " named twice to receive into");
        return;
      }
    }
  }
}

}  // namespace

void CommandLineStart() {
  RunOptions.reset();
  IncludeDepth = 0;
  ArgumentsRefused = false;
  OpenIncludes.clear();
  IncludeFilesOpened = 0;
  IncludedArguments = 0;
}

bool ParseCommandLine() {
  RunOptionsBlock& options = *RunOptions;
  options.FileCount = 0;
  options.SkippedArguments = 0;
  options.AutoDetect = false;
  options.Manage = ManageMode::kNone;
  options.Sort = SortOrder::kNone;
  options.SortCaseSensitive = false;
  const int count = ParamCount();
  if (count == 0) {
    options.HasCommand = false;
    return true;
  }
  options.HasCommand = true;
  const String255 word = UpperCase(ParamStr(1));
  // A second letter is C or a mistyped word (rr is no receive).
  if (word.size() > 2 || word.empty() || (word.size() == 2 && word[1] != 'C')) return false;
  switch (word[0]) {
    case 'D':
    case 'R':
    case 'X':
    case 'S':
    case 'B':
    case 'M':
    case 'V':
      options.Command = word[0];
      break;
    default:
      return false;
  }
  options.Compatible = word.size() == 2 && word[1] == 'C';

  for (int i = 2; i <= count && !ArgumentsRefused; ++i) {
    const std::string param = ParamStr(i);
    switch (param.empty() ? '\0' : param[0]) {
      case '-':
        HandleSwitch(param);
        break;
      case '@':
        IncludeDepth = 0;
        OpenIncludeArgument(std::string_view(param).substr(1));
        break;
      case '=':
        AddSelector(param);
        break;
      case ';':
        break;
      default:
        AddFileArgument(param);
        break;
    }
  }
  if (!ArgumentsRefused) RefuseOutputNamedTwice();
  return true;
}

void HandleSwitch(std::string_view text) {
  const String255 t = TrimSpaces(StripComment(text));
  RunOptionsBlock& options = *RunOptions;
  // -a goes by its first letter (-auto counts); the manage and sort switches
  // are whole words, as -g and -gu, -s and -sd differ only past it.
  if (t.size() > 1 && UpperChar(t[1]) == 'A') {
    options.AutoDetect = true;
    return;
  }
  const String255 word = UpperCase(t.view().substr(t.empty() ? 0 : 1));
  if (word == "G") {
    options.Manage = ManageMode::kGroup;
  } else if (word == "U") {
    options.Manage = ManageMode::kUngroup;
  } else if (word == "GU") {
    options.Manage = ManageMode::kUpdate;
  } else if (word == "D") {
    options.Manage = ManageMode::kDelete;
  } else if (word == "E") {
    options.Manage = ManageMode::kExport;
  } else if (word == "I") {
    options.Manage = ManageMode::kImport;
  } else if (word == "S") {
    options.Sort = SortOrder::kAscending;
  } else if (word == "SD") {
    options.Sort = SortOrder::kDescending;
  } else if (word == "C") {
    options.SortCaseSensitive = true;
  } else {
    WriteLine("Unknown switch " + VisibleText(t) + "!");
  }
}

void AddFileArgument(std::string_view text) {
  const String255 t = TrimSpaces(StripComment(text));
  RunOptionsBlock& options = *RunOptions;
  switch (options.Command) {
    case 'D':
    case 'X':
    case 'R':
    case 'M':
    case 'V':
      // A file of d or x that does not exist is kept, so that the command
      // reports it and its selectors do not go to the file before it; name1
      // of m may be new.
      StoreFileArgument(t);
      break;
    case 'B':
      if (options.FileCount == 0) StoreFileArgument(t);
      break;
    default:
      break;  // the screen capture takes its file name from the command line itself
  }
}

void AddSelector(std::string_view text) {
  const String255 t = TrimSpaces(StripComment(text));
  std::string_view name = t.view();
  if (!name.empty()) name.remove_prefix(1);  // the "="
  FileArg* last = LastFileArg();

  if (name.size() > 2 && UpperCase(name.substr(0, 3)) == "ALL") {
    name.remove_prefix(3);
    if (last == nullptr) return;
    if (name.size() <= 1) {
      last->TypeGroups = "ALL";
    } else {
      AddTypeGroups(last, name);
    }
    return;
  }

  switch (RunOptions->Command) {
    case 'D':
    case 'R':
    case 'X':
    case 'M':
    case 'V':
      if (last != nullptr && last->NameCount >= kMaxNamesPerFile) {
        RefuseArguments("more than " + std::to_string(kMaxNamesPerFile) + " variable names for " +
                        VisibleText(last->FileName));
      } else if (last != nullptr) {
        last->NameCount += 1;
        last->Names[static_cast<std::size_t>(last->NameCount)] = name;
      }
      break;
    case 'S':
      WriteLine("Screen captures cannot have variable names!");
      WaitForKey();
      break;
    case 'B':
      WriteLine("Backups cannot have variable names!");
      WaitForKey();
      break;
    default:
      break;
  }
}

void ReadIncludeFile(std::string_view name) {
  const std::string plain = PlainName(name);
  for (const std::string& open : OpenIncludes) {
    if (open == plain) {
      RefuseArguments("include file " + VisibleText(name) + " includes itself");
      return;
    }
  }
  if (IncludeDepth >= kMaxIncludeDepth) {
    RefuseArguments("include files nested more than " + std::to_string(kMaxIncludeDepth) + " deep");
    return;
  }
  if (IncludeFilesOpened >= kMaxIncludeFiles) {
    RefuseArguments("more than " + std::to_string(kMaxIncludeFiles) + " include files opened");
    return;
  }
  IncludeDepth += 1;
  IncludeFilesOpened += 1;
  OpenIncludes.push_back(plain);
  PauseMs(100);
  const TextHandle file = TextOpen(name);
  if (file != kNoText) {
    std::string line;
    while (!ArgumentsRefused && TextReadLine(file, &line) == TextRead::kLine) {
      ReadIncludeLine(line);
    }
    TextClose(file);
  }
  OpenIncludes.pop_back();
  IncludeDepth -= 1;
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return false;
  return FileClose(file);
}
