// What the virtual TI-86 tells an observer when an exchange with the other
// side ends, done, refused or broken off, so a host can show a user what the
// other side did. Ready checks are not exchanges: they end with no answer
// expected from the other side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vcalc {

enum class ExchangeKind : std::uint8_t {
  kDirectory,   // free memory and the variable headers
  kFreeMemory,  // a directory the other side ended after the free memory
  kRequest,     // the other side asked for one variable
  kReceive,     // the other side sent one variable
  kScreen,      // the other side asked for the screen
  kBackup,      // the calculator's user sent a backup (LINK, SEND, BCKUP)
  kRestore,     // the other side sent a backup to replace the memory
  kLinkSend,    // the calculator's user sent one variable from the LINK menu
};

enum class ExchangeEnd : std::uint8_t {
  kDone,       // ended with the other side's last word
  kRefused,    // the calculator said no and the other side took it; why says why
  kBrokenOff,  // abandoned before its end; why says what happened
};

struct Exchange {
  ExchangeKind kind = ExchangeKind::kDirectory;
  ExchangeEnd end = ExchangeEnd::kDone;
  std::string name;            // the variable's (kRequest, kReceive)
  std::size_t data_bytes = 0;  // the variable's data moved; kBackup: all parts
  int parts = 0;               // kBackup: data parts sent
  int variables = 0;           // kDirectory: headers sent
  int variables_listed = 0;    // kDirectory: headers the other side acknowledged
  std::uint32_t free_bytes = 0;
  std::string why;  // kRefused and kBrokenOff: what happened; kRestore done:
                    // what became of the memory, when not simply replaced
};

using ExchangeObserver = std::function<void(const Exchange&)>;

// One line for a user: "directory: 11 variables, 70123 bytes free",
// "request of A: sent, 10 bytes", "GREET received, 14 bytes", "screen: sent",
// "backup: sent, 70000 bytes in 3 parts", "A sent (calculator's LINK menu)",
// "backup received: memory replaced", "restore refused", "free memory: 96931 bytes",
// "error: directory broken off after 0 of 11 variables: the other side sent EOT".
std::string DescribeExchange(const Exchange& exchange);

// A variable name as it can be shown: bytes outside printable ASCII as \xNN.
std::string ShownName(const std::string& name);

}  // namespace vcalc
