// kavik-ti32's fixed heap of 2 MB: the program's records come from it, and a
// run that needs more ends with run-time error 203.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "front/command_line.h"
#include "front/configuration.h"
#include "front/run_options.h"
#include "platform/machine.h"
#include "port/link_port.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/ini_file.h"
#include "support/program_heap.h"
#include "support/program_run.h"

static_assert(testing_support::kBuild32, "a suite of kavik_tests32 only");

namespace scenario {
namespace {

using testing_support::kBannerText;
using testing_support::ProgramRig;

// 3 in the calculator's layout: flags, exponent word, BCD digits.
const std::vector<std::uint8_t> kThree = {0x00, 0x00, 0xFC, 0x30, 0, 0, 0, 0, 0, 0};

const std::string kHeapError = "Runtime error 203: heap exhausted\n";

// An include file of 1023 selector names.
std::string ManyNames() {
  std::string names;
  for (int k = 1; k <= 1023; ++k) names += "=N" + std::to_string(k) + "\r\n";
  return names;
}

TEST(Build32Heap, RecordsOfARunComeFromTheFixedHeap) {
  // Stopped after the parse (a TI-83 configuration): RunOptions with three
  // file arguments, SendList and the configuration are left; the exit gave
  // the transfer buffer back.
  ProgramRig rig;
  testing_support::WriteConfig(rig, "TI-83");
  EXPECT_EQ(rig.Run("r a.86g =A b.86g c.86g"), 50);
  EXPECT_EQ(TransferBuffer, nullptr);
  const std::size_t parsed = HeapBytesInUse();
  const std::size_t records = sizeof(RunOptionsBlock) + 3 * sizeof(FileArg) +
                              sizeof(SendListBlock) + sizeof(IniFile) + IniFile::kIoBufferSize;
  EXPECT_GE(parsed, records);
  EXPECT_LT(parsed, records + 4096) << "the names and lines take what they need";

  // A directory run adds the calculator object with its two lists.
  CalcRig r(1);
  r.SetIni("LPT1");
  EXPECT_EQ(r.Run("d"), 0);
  ASSERT_NE(TheCalculator, nullptr);
  EXPECT_GE(HeapBytesInUse(), sizeof(Ti86Link) + sizeof(RunOptionsBlock) + sizeof(SendListBlock));
  // The exit gave the transfer buffer back.
  EXPECT_EQ(TransferBuffer, nullptr);
}

TEST(Build32Heap, FileArgumentsWithManyNamesExhaustTheHeapWithError203) {
  // 256 file arguments of 1023 names each need about 2.4 MB.
  std::string main;
  for (int i = 1; i <= 256; ++i) main += "f" + std::to_string(i) + ".86g\r\n@names.txt\r\n";
  CalcRig r(1);
  r.SetIni("LPT1");
  r.rig().dir().Write("names.txt", ManyNames());
  r.rig().dir().Write("main.txt", main);
  EXPECT_EQ(r.Run("r @main.txt"), 203);

  const std::string& transcript = r.rig().transcript();
  ASSERT_GE(transcript.size(), kHeapError.size());
  EXPECT_EQ(transcript.substr(transcript.size() - kHeapError.size()), kHeapError);
  // It ended inside the parse: some file arguments were stored, not all.
  EXPECT_GT(RunOptions->FileCount, 100);
  EXPECT_LT(RunOptions->FileCount, 256);
  EXPECT_GT(HeapBytesInUse(), kFixedHeapBytes - 64 * 1024);
  EXPECT_LE(HeapBytesInUse(), kFixedHeapBytes);
  // Nothing was sent or written.
  EXPECT_TRUE(r.calc().wire_log().bytes().empty());
  EXPECT_FALSE(r.rig().dir().Exists("f1.86g"));
  EXPECT_EQ(r.Ini(), IniWithPort("LPT1"));

  // The next run starts from a heap its start routines have emptied.
  CalcRig next(1);
  next.SetIni("LPT1");
  next.Store({{"A", vcalc::kTypeReal, kThree}});
  EXPECT_EQ(next.Run("r out.86g =A"), 0) << next.Console();
  EXPECT_LT(HeapBytesInUse(), 256u * 1024);
}

TEST(Build32Heap, ConfigurationFileTooLargeForTheHeapEndsWithError203) {
  // About 8,000 lines of 250 characters: each takes its own copy.
  const std::string comment = "; " + std::string(248, 'c') + "\r\n";
  std::string ini = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";
  for (int i = 0; i < 8000; ++i) ini += comment;
  ProgramRig rig;
  rig.dir().Write("kavik-ti.ini", ini);
  EXPECT_EQ(rig.Run("r out.86g"), 203);
  EXPECT_EQ(rig.transcript(), kBannerText + kHeapError);
  EXPECT_EQ(rig.dir().Read("kavik-ti.ini"), ini) << "the file is left as it was";
}

TEST(Build32Heap, BlocksGivenBackMergeSoTheWholeHeapCanBeTakenAgain) {
  ProgramRig rig;
  InstallMachine(&rig.pc());
  // What earlier runs left, given back by the modules' own starts and exit.
  FactoryStart();
  CommandLineStart();
  FreeTransferBuffer();
  ASSERT_EQ(HeapBytesInUse(), 0u);

  constexpr std::size_t kNearlyAll = kFixedHeapBytes - 1024;
  HeapRelease(HeapAllocate(kNearlyAll));
  // Blocks of assorted sizes, each aligned for any object, given back in an
  // order that leaves holes on both sides of most of them.
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 1500; ++i) {
    void* block = HeapAllocate(1 + i * 7 % 1200);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << i;
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i < blocks.size(); i += 2) HeapRelease(blocks[i]);
  // A hole is used again for what fits in it.
  void* again = HeapAllocate(1);
  EXPECT_EQ(again, blocks[0]);
  HeapRelease(again);
  for (std::size_t i = blocks.size() - 1; i < blocks.size(); i -= 2) HeapRelease(blocks[i]);
  EXPECT_EQ(HeapBytesInUse(), 0u);
  void* whole = HeapAllocate(kNearlyAll);
  EXPECT_NE(whole, nullptr);

  // Then one more block than the heap holds ends the run.
  int code = -1;
  try {
    HeapAllocate(4096);
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 203);
  EXPECT_EQ(rig.transcript(), kHeapError);
  HeapRelease(whole);
  EXPECT_EQ(HeapBytesInUse(), 0u);
}

}  // namespace
}  // namespace scenario
