// Pieces the benchmark programs share: a scratch directory, the clocks, a run
// of the whole program on an emulated PC with the virtual TI-86, variables and
// saved files built independently of the program, and the receive and the
// send of one variable found in the wire log. Header-only: each bench/*.cpp
// is a program.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "calc/ti86_link.h"
#include "front/program_entry.h"
#include "machine/emulated_pc.h"
#include "platform/machine.h"
#include "scenario/wire_packets.h"
#include "vcalc/memory.h"
#include "vcalc/virtual_ti86.h"
#include "vcalc/wire_log.h"

namespace bench {

// A fresh directory under TMPDIR (or /tmp), removed with what it holds.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kavik-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
  bool Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  std::string Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

// CPU time of the calling thread.
inline std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// An environment variable's value, or the fallback when it is unset or empty.
inline std::string SettingOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

inline std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs the program once on pc with a DOS command tail; the exit code. The
// calculator object a run leaves behind is dropped while pc is installed.
inline int RunProgram(machine::EmulatedPc& pc, const std::string& command_tail) {
  pc.set_command_tail(command_tail);
  InstallMachine(&pc);
  int code = -1;
  try {
    ProgramEntry();
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  }
  TheCalculator.reset();
  InstallMachine(nullptr);
  return code;
}

// kavik-ti.ini naming the port the calculator is on.
inline std::string IniWithPort(std::string_view port) {
  return "[Kavik-TI]\r\nPort=" + std::string(port) + "\r\nCalculator=TI-86\r\n";
}

// A variable of the given data size, filled with a pattern.
inline vcalc::Variable PatternVariable(std::string name, std::uint8_t type, std::size_t size) {
  vcalc::Variable v{std::move(name), type, {}};
  v.data.resize(size);
  for (std::size_t i = 0; i < size; ++i) v.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

// A whole saved file holding vars as the program writes them (header length
// n + 4, the default comment): the standard form ("**TI86**", 16-bit data
// length) or the extended one ("Kavik-86", 32-bit).
inline std::string SavedFileImage(const std::vector<vcalc::Variable>& vars, bool standard) {
  auto put16 = [](std::string* s, std::size_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  std::size_t area_size = 0;
  for (const vcalc::Variable& v : vars) area_size += 8 + v.name.size() + v.data.size();
  std::string file(standard ? "**TI86**\x1A\x0A\x00" : "Kavik-86\x1A\x0C\x00", 11);
  std::string comment = "Kavik-TI : TI calculator saved file      .";
  comment.resize(42, '\0');
  file += comment;
  put16(&file, area_size);
  if (!standard) put16(&file, area_size >> 16);
  file.reserve(file.size() + area_size + 2);
  const std::size_t area_start = file.size();
  for (const vcalc::Variable& v : vars) {
    put16(&file, v.name.size() + 4);
    put16(&file, v.data.size());
    file.push_back(static_cast<char>(v.type));
    file.push_back(static_cast<char>(v.name.size()));
    file += v.name;
    put16(&file, v.data.size());
    file.append(v.data.begin(), v.data.end());
  }
  std::uint32_t sum = 0;
  for (std::size_t i = area_start; i < file.size(); ++i) sum += static_cast<unsigned char>(file[i]);
  put16(&file, sum & 0xFFFF);
  return file;
}

// The receive of one variable in a wire log: from the first byte of the PC's
// request for it to the last byte of the PC's acknowledgement of its data
// packet (indexes into the log).
struct Exchange {
  bool found = false;
  std::size_t first = 0;
  std::size_t last = 0;
};

inline Exchange FindReceive(const std::vector<vcalc::WireByte>& log, std::size_t data_size) {
  struct Turn {
    vcalc::Direction direction;
    std::size_t first;
    std::size_t count;
  };
  std::vector<Turn> turns;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (turns.empty() || turns.back().direction != log[i].direction) {
      turns.push_back({log[i].direction, i, 0});
    }
    ++turns.back().count;
  }
  std::size_t data = 0;
  while (data < turns.size() &&
         !(turns[data].direction == vcalc::Direction::kToPc && turns[data].count > data_size)) {
    ++data;
  }
  if (data + 1 >= turns.size()) return {};
  // The variable request, 06 A2 0C: A2 with 12 bytes of data (the directory
  // request has 5). It may follow the PC's last ACK in the same turn.
  auto is_request = [&log](std::size_t i) {
    return log[i].direction == vcalc::Direction::kFromPc && log[i].value == 0x06 &&
           log[i + 1].value == 0xA2 && log[i + 2].value == 0x0C;
  };
  for (std::size_t end = turns[data].first; end >= 3; --end) {
    if (is_request(end - 3)) {
      return {true, end - 3, turns[data + 1].first + turns[data + 1].count - 1};
    }
  }
  return {};
}

// From the first byte of the PC's RTS to the last byte of the calculator's
// ACK of the PC's DATA packet (indexes into the log).
inline Exchange FindSend(const vcalc::WireLog& log) {
  const auto from_pc = scenario::PacketsOf(log, vcalc::Direction::kFromPc);
  const auto to_pc = scenario::PacketsOf(log, vcalc::Direction::kToPc);
  std::size_t rts = 0;
  while (rts < from_pc.size() && from_pc[rts].command != 0xC9) ++rts;
  std::size_t data = rts;
  while (data < from_pc.size() && from_pc[data].command != 0x15) ++data;
  if (data >= from_pc.size() || !from_pc[data].complete) return {};
  std::size_t ack = 0;
  while (ack < to_pc.size() && to_pc[ack].first < from_pc[data].data_first) ++ack;
  if (ack >= to_pc.size() || to_pc[ack].command != 0x56 || !to_pc[ack].complete) return {};
  // The ACK's fourth byte.
  std::size_t last = to_pc[ack].first;
  for (int seen = 1; seen < 4; ++last) {
    if (log.bytes()[last + 1].direction == vcalc::Direction::kToPc) ++seen;
  }
  return {true, from_pc[rts].first, last};
}

// The whole program on an emulated PC in a scratch directory, with the
// virtual TI-86 for a cable to plug in. One run per object.
class ProgramWithCalc {
 public:
  explicit ProgramWithCalc(machine::PcOptions options = {})
      : pc_(WithDir(std::move(options), dir_)), calc_(pc_.clock()) {}
  ProgramWithCalc(const ProgramWithCalc&) = delete;
  ProgramWithCalc& operator=(const ProgramWithCalc&) = delete;

  machine::EmulatedPc& pc() { return pc_; }
  vcalc::VirtualTi86& calc() { return calc_; }
  const ScratchDir& dir() const { return dir_; }
  int Run(const std::string& command_tail) { return RunProgram(pc_, command_tail); }

 private:
  static machine::PcOptions WithDir(machine::PcOptions options, const ScratchDir& dir) {
    options.base_dir = dir.path();
    return options;
  }

  ScratchDir dir_;
  machine::EmulatedPc pc_;
  vcalc::VirtualTi86 calc_;
};

// Bytes that differ between what should have arrived and what did.
inline std::int64_t BytesLost(std::string_view expected, std::string_view actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::int64_t lost = static_cast<std::int64_t>(std::max(expected.size(), actual.size()) - common);
  for (std::size_t i = 0; i < common; ++i) lost += expected[i] != actual[i] ? 1 : 0;
  return lost;
}

}  // namespace bench
