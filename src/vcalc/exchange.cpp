/*
 * Turns a finished Exchange record into one line of text for a user. DescribeExchange first splits
 * off exchanges that broke off: their line is "error:", the opening from Subject and the recorded
 * reason. The others get a line by kind, where a refusal puts its reason in place of the byte
 * count. Nothing here keeps state or changes the record.
 */
#include "vcalc/exchange.h"

#include "platform/visible_text.h"

namespace vcalc {
namespace {

std::string Bytes(std::size_t count) {
  // Only a count of exactly one takes the singular; zero gives "0 bytes".
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The exchange as the start of an error line.
std::string Subject(const Exchange& exchange) {
  switch (exchange.kind) {
    case ExchangeKind::kDirectory:
      return "directory broken off after " + std::to_string(exchange.variables_listed) + " of " +
             std::to_string(exchange.variables) + " variables";
    case ExchangeKind::kFreeMemory:
      return "free memory broken off";
    case ExchangeKind::kRequest:
      return "request of " + ShownName(exchange.name) + " broken off";
    case ExchangeKind::kReceive:
      return "sending of " + ShownName(exchange.name) + " broken off";
    case ExchangeKind::kScreen:
      return "screen broken off";
    case ExchangeKind::kBackup:
      return "backup broken off";
    case ExchangeKind::kRestore:
      return "restore broken off";
    case ExchangeKind::kLinkSend:
      return "sending of " + ShownName(exchange.name) + " from the LINK menu broken off";
  }
  return {};
}

}  // namespace

// A received name is made of raw bytes from the other side, so the lines here take names through
// this function.
std::string ShownName(const std::string& name) { return VisibleName(name); }

std::string DescribeExchange(const Exchange& exchange) {
  // Tested before the kind, so the lines below need to tell only done from refused.
  if (exchange.end == ExchangeEnd::kBrokenOff)
    return "error: " + Subject(exchange) + ": " + exchange.why;
  const bool refused = exchange.end == ExchangeEnd::kRefused;
  switch (exchange.kind) {
    case ExchangeKind::kDirectory:
      return "directory: " + std::to_string(exchange.variables) + " variables, " +
             std::to_string(exchange.free_bytes) + " bytes free";
    case ExchangeKind::kFreeMemory:
      return "free memory: " + Bytes(exchange.free_bytes);
    case ExchangeKind::kRequest:
      return "request of " + ShownName(exchange.name) + ": " +
             (refused ? exchange.why : "sent, " + Bytes(exchange.data_bytes));
    case ExchangeKind::kReceive:
      return ShownName(exchange.name) +
             (refused ? " refused: " + exchange.why : " received, " + Bytes(exchange.data_bytes));
    case ExchangeKind::kScreen:
      return refused ? "screen: refused: " + exchange.why : "screen: sent";
    case ExchangeKind::kBackup:
      return refused ? "backup: " + exchange.why
                     : "backup: sent, " + Bytes(exchange.data_bytes) + " in " +
                           std::to_string(exchange.parts) + " parts";
    case ExchangeKind::kRestore:
      if (refused) return "restore refused";
      // For a finished restore, why is not a refusal: when set, it replaces the words "memory
      // replaced".
      return "backup received: " + (exchange.why.empty() ? "memory replaced" : exchange.why);
    case ExchangeKind::kLinkSend:
      // The reason follows the name without a colon, so it has to read on from it.
      return ShownName(exchange.name) + " " + (refused ? exchange.why : "sent") +
             " (calculator's LINK menu)";
  }
  return {};
}

}  // namespace vcalc
