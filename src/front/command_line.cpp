#include "front/command_line.h"

#include <string>

#include "display/wait_for_key.h"
#include "front/build_limits.h"
#include "front/run_options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "support/string_helpers.h"

std::unique_ptr<RunOptionsBlock> RunOptions;
std::int16_t IncludeDepth = 0;

namespace {

constexpr std::size_t kMaxFileNameLength = decltype(FileArg::FileName)::kCapacity;
constexpr std::size_t kMaxIncludeLineLength = 127;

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
  if (name.size() > kMaxFileNameLength) {
    WriteLine("Error : file name longer than 80 characters skipped : " + name.str());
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
  WriteText(name);
  if (FileExists(name)) {
    EndLine();
    ReadIncludeFile(name);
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
  const std::string_view used = line.substr(0, kMaxIncludeLineLength);
  if (used.size() < line.size() && LineMeaning(used) != LineMeaning(line)) {
    WriteLine("Error : include file line longer than 127 characters skipped");
    return;
  }
  const String255 t = TrimSpaces(used);
  if (t.empty()) return;
  auto echo = [&] { WriteLine(std::to_string(IncludeDepth) + ": " + t.str()); };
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

}  // namespace

void CommandLineStart() {
  RunOptions.reset();
  IncludeDepth = 0;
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
  if (word.size() > 2 || word.empty()) return false;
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

  for (int i = 2; i <= count; ++i) {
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
    WriteLine("Unknown switch " + t.str() + "!");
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
      if (options.FileCount < kMaxFileArgs) StoreFileArgument(t);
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
      if (last != nullptr && last->NameCount < kMaxNamesPerFile) {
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
  IncludeDepth += 1;
  PauseMs(100);
  if (IncludeDepth > kMaxIncludeDepth) {
    IncludeDepth -= 1;
    return;
  }
  const TextHandle file = TextOpen(name);
  if (file != kNoText) {
    std::string line;
    while (TextReadLine(file, &line) == TextRead::kLine) ReadIncludeLine(line);
    TextClose(file);
  }
  IncludeDepth -= 1;
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return false;
  return FileClose(file);
}
