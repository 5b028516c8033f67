// Shared pieces of the calculator-object suites: a fixture with an emulated
// PC (behind a file-fault wrapper) in a temporary directory and one Ti86Link
// on the parallel cable at LPT1; hex helpers; saved files from the one
// builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/file_fault_machine.h"
#include "calc/ti86_link.h"
#include "machine/emulated_pc.h"
#include "platform/portio.h"
#include "port/link_port.h"
#include "support/saved_file_image.h"
#include "support/temp_dir.h"

namespace calc_test {

// "06 A2 0C 00" -> the bytes.
inline std::string Bytes(std::string_view hex) {
  std::string out;
  int nibbles = 0;
  unsigned value = 0;
  for (char c : hex) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) continue;
    value = value * 16 + static_cast<unsigned>(digit);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

// The bytes as "06 A2 0C 00".
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

inline std::string Word(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::uint16_t Sum16(std::string_view bytes) {
  std::uint16_t sum = 0;
  for (unsigned char c : bytes) sum = static_cast<std::uint16_t>(sum + c);
  return sum;
}

using FileEntry = testing_support::EntryImage;
using testing_support::kExtendedSignature;
using testing_support::kStandardSignature;
using testing_support::kStandardSignatureAlt;

inline std::string SavedFile(const std::vector<FileEntry>& entries,
                             std::string_view signature = kStandardSignature,
                             std::string_view comment = "a comment") {
  return testing_support::SavedFileImage(entries, signature, comment);
}

class CalcRig : public ::testing::Test {
 public:  // open to the lambdas of table-driven cases
  CalcRig() : pc_(Options(dir_)), faults_(pc_) {
    InstallMachine(&faults_);
    LinkPortStart();
    LptBase = {0, 0x378, 0x278, 0};
    DataPort = 0x378;
    StatusPort = 0x379;
    link_ = std::make_unique<Ti86Link>(0);
  }
  ~CalcRig() override {
    link_.reset();
    FreeTransferBuffer();
    InstallMachine(nullptr);
  }

  static machine::PcOptions Options(const testing_support::TempDir& dir) {
    machine::PcOptions options;
    options.base_dir = dir.path();
    // About the real pace of a port access; a time-out then takes tens of
    // thousands of polls instead of a million.
    options.port_cost_ns = 20'000;
    options.tick_cost_ns = 20'000;
    return options;
  }

  // As the link opening does: both lines released before the first byte.
  void ReleaseLines() { PortOut(DataPort, 3); }
  FileFaults& faults() { return faults_.faults(); }
  int OpenFiles() { return pc_.files().open_count(); }
  std::string Buffer(std::size_t count) const {
    return {reinterpret_cast<const char*>(TransferBuffer), count};
  }

  testing_support::TempDir dir_;
  machine::EmulatedPc pc_;
  FileFaultMachine faults_;
  std::unique_ptr<Ti86Link> link_;
};

}  // namespace calc_test
