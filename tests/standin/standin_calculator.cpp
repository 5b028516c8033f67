#include "standin/standin_calculator.h"

#include <cstdio>
#include <cstdlib>

#include "vcalc/fault_plan.h"
#include "vcalc/memory_file.h"

namespace standin {

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::int64_t EnvNumber(const char* name, std::int64_t fallback) {
  const std::optional<std::string> value = Env(name);
  if (!value) return fallback;
  return std::strtoll(value->c_str(), nullptr, 10);
}

StandInCalculator::StandInCalculator() : calc_(clock_) {
  calc_.memory() = vcalc::DemoMemory();
  if (std::optional<std::string> path = Env("KAVIK_STANDIN_MEMORY")) {
    memory_path_ = *path;
    // As the host program does: the file's variables over the demo memory.
    vcalc::Memory memory = vcalc::DemoMemory();
    if (vcalc::LoadMemory(memory_path_, &memory)) calc_.memory() = memory;
  }
  calc_.memory().clear_changed();
  if (std::optional<std::string> fault = Env("KAVIK_STANDIN_FAULT")) {
    calc_.set_fault(vcalc::FaultPlan::Parse(*fault));
  }
  calc_.set_latency_ns(EnvNumber("KAVIK_STANDIN_LATENCY_NS", 0));
}

void StandInCalculator::Keep() {
  KeepWireLog();
  if (memory_path_.empty() || !calc_.memory().changed()) return;
  if (vcalc::SaveMemory(memory_path_, calc_.memory())) calc_.memory().clear_changed();
}

// Only the bytes not yet written are appended, so a long run costs little.
void StandInCalculator::KeepWireLog() {
  static const std::optional<std::string> path = Env("KAVIK_STANDIN_WIRE_LOG");
  const std::vector<vcalc::WireByte>& bytes = calc_.wire_log().bytes();
  if (!path || wire_log_kept_ >= bytes.size()) return;
  std::FILE* file = std::fopen(path->c_str(), "a");
  if (file == nullptr) return;
  for (; wire_log_kept_ < bytes.size(); ++wire_log_kept_) {
    const vcalc::WireByte& byte = bytes[wire_log_kept_];
    std::fprintf(file, "%lld %s %02X\n", static_cast<long long>(byte.at_ns),
                 byte.direction == vcalc::Direction::kFromPc ? "PC" : "TI", byte.value);
  }
  std::fclose(file);
}

void Log(const std::string& line) {
  static const std::optional<std::string> path = Env("KAVIK_STANDIN_LOG");
  if (!path) return;
  if (std::FILE* file = std::fopen(path->c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace standin
