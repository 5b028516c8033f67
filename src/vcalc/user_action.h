// The user at the virtual TI-86's keys: what they do from its LINK menu
// (send a backup, send variables) and how they answer a restore the PC
// offers. The host maps its VirtualAction setting through ParseAction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcalc {

struct UserAction {
  enum class Kind {
    kNone,           // nobody at the keys: a restore is accepted
    kSendBackup,     // LINK, SEND, BCKUP
    kSendVariables,  // LINK, SEND, a kind, the names selected, XMIT
    kSendAll,        // the same with every variable selected
    kRefuseBackup,   // a restore the PC offers is refused (EXIT)
  };
  Kind kind = Kind::kNone;
  std::vector<std::string> names;  // kSendVariables, in sending order

  // Whether the user starts a transfer of their own.
  bool Sends() const {
    return kind == Kind::kSendBackup || kind == Kind::kSendVariables || kind == Kind::kSendAll;
  }
  bool operator==(const UserAction&) const = default;
};

struct ParsedAction {
  UserAction action;
  std::string error;  // empty when the text was understood
  bool ok() const { return error.empty(); }
};

// Accepts "" or "none", "send-backup", "send-all", "refuse-backup" and
// "send:NAME,NAME..." (names of 1 to 8 characters, compared exactly; the
// words in any case). Anything else gives an error saying what was wrong.
ParsedAction ParseAction(std::string_view text);

}  // namespace vcalc
