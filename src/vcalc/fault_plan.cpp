/*
 * Reads a comma-separated list of fault names into a FaultPlan and later tells from that plan
 * which packets get a wrong checksum. Parse trims each item and gives it to ParseOne, which sets a
 * flag or machine ID itself or passes the arguments to ParseStop or ParseBadChecksum. Errors come
 * back as text, with an empty string for success. All items write to one plan, so a second
 * stop-after replaces the first while bad-checksum rules add up.
 */
#include "vcalc/fault_plan.h"

#include <charconv>

namespace vcalc {
namespace {

bool ParseNumber(std::string_view text, std::int64_t max, std::int64_t* value, int base = 10) {
  if (text.empty()) return false;
  std::int64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "12x".
  // On failure *value keeps what the caller put there.
  if (ec != std::errc() || end != text.data() + text.size() || parsed < 0 || parsed > max) {
    return false;
  }
  *value = parsed;
  return true;
}

// Splits at the first ':'; the rest (possibly empty) goes to *rest.
std::string_view Head(std::string_view text, std::string_view* rest) {
  // Callers peel one part at a time: "bad-checksum:2:3" gives "bad-checksum" and "2:3", and a
  // second call gives "2" and "3".
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    *rest = {};
    return text;
  }
  *rest = text.substr(colon + 1);
  return text.substr(0, colon);
}

std::string ParseStop(std::string_view args, FaultPlan* plan) {
  std::string_view hold;
  // For "10.3:hold1" the hold is "hold1", the count 10 and the bits 3.
  std::string_view count = Head(args, &hold);
  std::string_view bits;
  if (const std::size_t dot = count.find('.'); dot != std::string_view::npos) {
    bits = count.substr(dot + 1);
    count = count.substr(0, dot);
  }
  std::int64_t bytes = 0;
  if (!ParseNumber(count, 1'000'000'000, &bytes)) return "stop-after needs a byte count";
  std::int64_t bit_count = 0;
  // Zero bits is how the plan says "stop between bytes", so an explicit .0 is refused.
  if (!bits.empty() && (!ParseNumber(bits, 7, &bit_count) || bit_count == 0)) {
    return "stop-after:N.K needs K from 1 to 7";
  }
  plan->stop_after_bytes = bytes;
  plan->stop_after_bits = static_cast<int>(bit_count);
  if (hold.empty()) {
    plan->held_line = -1;
  } else if (hold == "hold" || hold == "hold0") {
    plan->held_line = 0;
  } else if (hold == "hold1") {
    plan->held_line = 1;
  } else {
    return "stop-after takes :hold, :hold0 or :hold1";
  }
  return {};
}

std::string ParseBadChecksum(std::string_view args, FaultPlan* plan) {
  if (args == "always") {
    plan->bad_checksum_always = true;
    return {};
  }
  std::string_view times_text;
  std::string_view packet_text = Head(args, &times_text);
  std::int64_t packet = 0;
  // Stays 1 when only a packet number is given.
  std::int64_t times = 1;
  if (!ParseNumber(packet_text, 1'000'000, &packet) || packet == 0) {
    return "bad-checksum needs a packet number from 1, or always";
  }
  if (!times_text.empty() && (!ParseNumber(times_text, 1'000'000, &times) || times == 0)) {
    return "bad-checksum:N:K needs K from 1";
  }
  plan->bad_checksums.push_back({static_cast<int>(packet), static_cast<int>(times)});
  return {};
}

std::string ParseOne(std::string_view item, FaultPlan* plan) {
  std::string_view args;
  const std::string_view name = Head(item, &args);
  // Head leaves the arguments empty both for "busy" and for "busy:", so the colon is looked for
  // separately.
  const bool has_args = item.find(':') != std::string_view::npos;
  static const struct {
    std::string_view name;
    bool FaultPlan::*flag;
  } kFlags[] = {
      {"off", &FaultPlan::off},
      {"busy", &FaultPlan::busy},
      {"notready", &FaultPlan::not_ready},
      {"out-of-memory", &FaultPlan::out_of_memory},
      {"ack-length-zero", &FaultPlan::ack_length_zero},
      {"resend-whole-packet", &FaultPlan::resend_whole_packet},
  };
  // A plain flag with arguments, such as "busy:1", matches nothing here and ends as an unknown
  // fault.
  if (!has_args) {
    if (name == "none") return {};
    for (const auto& entry : kFlags) {
      if (name == entry.name) {
        plan->*entry.flag = true;
        return {};
      }
    }
  }
  if (name == "stop-after" && has_args) return ParseStop(args, plan);
  if (name == "bad-checksum" && has_args) return ParseBadChecksum(args, plan);
  if (name == "machine-id" && has_args) {
    std::int64_t id = 0;
    if (!ParseNumber(args, 0xFF, &id, 16)) return "machine-id needs a hex byte such as 85";
    plan->machine_id = static_cast<std::uint8_t>(id);
    return {};
  }
  return "unknown fault \"" + std::string(item) + "\"";
}

}  // namespace

FaultPlan FaultPlan::Parse(std::string_view text) {
  FaultPlan plan;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Doubled or trailing commas are harmless.
    if (item.empty()) continue;
    std::string error = ParseOne(item, &plan);
    if (!error.empty()) {
      // A fresh plan carries the error, so no fault read before the bad item stays set.
      FaultPlan failed;
      failed.error_ = std::move(error);
      return failed;
    }
  }
  return plan;
}

bool FaultPlan::ChecksumIsBad(int packet, int transmission) const {
  if (bad_checksum_always) return true;
  // One matching rule is enough. With bad-checksum:2:3, transmissions 1 to 3 of packet 2 are bad
  // and the 4th is good.
  for (const BadChecksum& rule : bad_checksums) {
    if (rule.packet == packet && transmission <= rule.times) return true;
  }
  return false;
}

}  // namespace vcalc
