#include "vcalc/user_action.h"

#include <cctype>

#include "vcalc/memory.h"

namespace vcalc {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

ParsedAction ParseAction(std::string_view text) {
  ParsedAction parsed;
  text = Trim(text);
  const std::size_t colon = text.find(':');
  const std::string word = Lower(Trim(text.substr(0, colon)));
  if (colon == std::string_view::npos) {
    static const struct {
      std::string_view word;
      UserAction::Kind kind;
    } kWords[] = {
        {"", UserAction::Kind::kNone},
        {"none", UserAction::Kind::kNone},
        {"send-backup", UserAction::Kind::kSendBackup},
        {"send-all", UserAction::Kind::kSendAll},
        {"refuse-backup", UserAction::Kind::kRefuseBackup},
    };
    for (const auto& entry : kWords) {
      if (word == entry.word) {
        parsed.action.kind = entry.kind;
        return parsed;
      }
    }
    parsed.error = "unknown action \"" + std::string(text) +
                   "\" (send-backup, send:NAME,NAME..., send-all or refuse-backup)";
    return parsed;
  }
  if (word != "send") {
    parsed.error = "unknown action \"" + std::string(text) + "\" (only send takes names)";
    return parsed;
  }
  std::string_view list = text.substr(colon + 1);
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view name = Trim(list.substr(0, comma));
    if (name.empty() || name.size() > kMaxNameLength) {
      parsed.error = "send: needs names of 1 to 8 characters separated by commas";
      parsed.action = {};
      return parsed;
    }
    parsed.action.names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  parsed.action.kind = UserAction::Kind::kSendVariables;
  return parsed;
}

}  // namespace vcalc
