#include <gtest/gtest.h>

#include "calc/link_rig.h"
#include "calc/scripted_calc.h"
#include "vcalc/wire_log.h"

namespace calc_test {
namespace {

// A VAR packet of a directory listing: the 12-byte header, name padded with
// blanks.
std::string DirVar(std::uint16_t size, std::uint8_t type, std::string_view name) {
  std::string data = Word(size);
  data.push_back(static_cast<char>(type));
  data.push_back(static_cast<char>(name.size()));
  std::string field(name);
  field.resize(8, ' ');
  data += field;
  return Bytes("86 06 0C 00") + data + Word(Sum16(data));
}

DirEntry Named(std::string_view name) {
  DirEntry entry;
  entry.Name = name;
  entry.NameLength = static_cast<std::uint8_t>(name.size());
  return entry;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

const std::string kDirectoryRequest = "06 A2 05 00 00 00 15 01 00 16 00";

using ReadDirectoryTest = LinkRig;

TEST_F(ReadDirectoryTest, ReadDirectory_ListsFreeMemoryAndEntriesByteForByte) {
  Store("A", vcalc::kTypeReal, kRealTau);
  Store("PROG1", vcalc::kTypeProgram, Bytes("02 00 41 42"));
  Store("ABCDEFGH", vcalc::kTypeString, Bytes("01 00 5A"));
  calc().memory().SetFreeBytes(0x011234);
  link_->ReadDirectory();
  ASSERT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->FreeMemory, 0x01u * 65536 + 0x12 * 256 + 0x34);
  ASSERT_EQ(link_->CalcDirLast, 2);
  static const struct {
    const char* name;
    int size;
    int type;
  } kEntries[] = {{"A", 10, 0x00}, {"PROG1", 4, 0x12}, {"ABCDEFGH", 3, 0x0C}};
  for (int i = 0; i < 3; ++i) {
    const DirEntry& e = link_->CalcDir[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.Name.str(), kEntries[i].name) << "entry " << i;
    EXPECT_EQ(e.NameLength, std::string_view(kEntries[i].name).size()) << "entry " << i;
    EXPECT_EQ(e.Size, kEntries[i].size) << "entry " << i;
    EXPECT_EQ(e.TypeId, kEntries[i].type) << "entry " << i;
    EXPECT_EQ(e.Position, 0) << "entry " << i;
    EXPECT_EQ(e.HeaderLength, 0) << "entry " << i;
  }
  const std::string ack = "06 56 00 00 ";
  EXPECT_EQ(FromPc(), kDirectoryRequest + " " + ack + ack + ack + ack + "06 56 00 00");
  const std::string expected = kDirectoryRequest + " 86 56 xx xx 86 15 03 00 01 34 12 47 00 " +
                               ack + Hex(DirVar(10, 0x00, "A")) + " " + ack +
                               Hex(DirVar(4, 0x12, "PROG1")) + " " + ack +
                               Hex(DirVar(3, 0x0C, "ABCDEFGH")) + " " + ack + "86 92 00 00 " + ack;
  EXPECT_TRUE(vcalc::HexMatches(calc().wire_log().Hex(), expected)) << Turns();
}

TEST_F(ReadDirectoryTest, ReadDirectory_EmptyCalculatorGivesMinusOne) {
  calc().memory().SetFreeBytes(0x017F00);
  link_->ReadDirectory();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->CalcDirLast, -1);
  EXPECT_EQ(link_->FreeMemory, 0x017F00u);
  EXPECT_TRUE(calc().Idle());
}

TEST_F(ReadDirectoryTest, ReadDirectory_FailureLeavesTheEntriesCompletedOrNothingChanged) {
  // Before the listing: request 11, calculator 13, acknowledgement 4 bytes;
  // each entry: 18 bytes and the acknowledgement.
  static const struct {
    int stop_after;
    int calc_dir_last;
    std::uint32_t free_memory;
  } kCases[] = {
      {0, 42, 7},        {5, 42, 7},        {20, 42, 7},       {26, 42, 0x011234},
      {28, 0, 0x011234}, {30, 0, 0x011234}, {46, 0, 0x011234}, {48, 0, 0x011234},
      {50, 1, 0x011234}, {60, 1, 0x011234}, {72, 2, 0x011234}, {94, 3, 0x011234},
      {96, 3, 0x011234},
  };
  for (const auto& c : kCases) {
    Restart();
    for (const char* name : {"A", "B", "C"}) Store(name, vcalc::kTypeReal, kRealTau);
    calc().memory().SetFreeBytes(0x011234);
    link_->CalcDirLast = 42;
    link_->FreeMemory = 7;
    Fault("stop-after:" + std::to_string(c.stop_after));
    link_->ReadDirectory();
    EXPECT_EQ(link_->TimedOut, 255) << "stop after " << c.stop_after;
    EXPECT_EQ(link_->CalcDirLast, c.calc_dir_last) << "stop after " << c.stop_after;
    EXPECT_EQ(link_->FreeMemory, c.free_memory) << "stop after " << c.stop_after;
  }
}

TEST_F(ReadDirectoryTest, ReadDirectory_MoreThanTheTableHoldsStaysInStepAndKeepsTheFirst) {
  const int kVariables = kMaxDirEntries + 6;
  for (int i = 0; i < kVariables; ++i)
    Store("V" + std::to_string(i), vcalc::kTypeReal, std::string(1, 'x'));
  link_->ReadDirectory();
  ASSERT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->CalcDirLast, kMaxDirEntries - 1);
  EXPECT_EQ(link_->CalcDir[0].Name.str(), "V0");
  EXPECT_EQ(link_->CalcDir[kMaxDirEntries - 1].Name.str(), "V1023");
  // Every entry and the end of the listing were acknowledged.
  EXPECT_EQ(Count(FromPc(), "06 56 00 00"), 1 + kVariables + 1);
  EXPECT_TRUE(calc().Idle());
  ClearWire();
  link_->ReadDirectory();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->CalcDirLast, kMaxDirEntries - 1);
}

// Listings the virtual TI-86 never sends.
class ScriptedDirectoryTest : public CalcRig {
 public:
  ScriptedDirectoryTest() {
    auto lines = std::make_unique<ScriptedCalc>(pc_.clock());
    script_ = lines.get();
    pc_.lpt(1).Plug(std::move(lines));
    ReleaseLines();
    // The acknowledgement and the free memory, after the request.
    script_->Answer(11, Bytes("86 56 05 00 86 15 03 00 00 00 10 10 00"));
  }
  ~ScriptedDirectoryTest() override { pc_.lpt(1).Plug(std::make_unique<machine::NoLines>()); }
  ScriptedCalc* script_ = nullptr;
};

TEST_F(ScriptedDirectoryTest, ReadDirectory_NameFieldIsCutToTheNameLengthWithoutBlanks) {
  std::string long_name = Bytes("86 06 0C 00 05 00 12 0A 41 42 43 44 45 46 47 48");
  long_name += Word(Sum16(long_name.substr(4)));
  std::string blank_inside = Bytes("86 06 0C 00 05 00 12 03 41 20 42 20 20 20 20 20");
  blank_inside += Word(Sum16(blank_inside.substr(4)));
  script_->Answer(15, DirVar(10, 0, "A"));
  script_->Answer(19, long_name);
  script_->Answer(23, blank_inside);
  script_->Answer(27, Bytes("86 92 00 00"));
  link_->ReadDirectory();
  EXPECT_EQ(link_->TimedOut, 0);
  ASSERT_EQ(link_->CalcDirLast, 2);
  EXPECT_EQ(link_->FreeMemory, 0x1000u);
  EXPECT_EQ(link_->CalcDir[0].Name.str(), "A");
  EXPECT_EQ(link_->CalcDir[0].NameLength, 1);
  EXPECT_EQ(link_->CalcDir[1].Name.str(), "ABCDEFGH");
  EXPECT_EQ(link_->CalcDir[1].NameLength, 8);
  EXPECT_EQ(link_->CalcDir[1].Size, 5);
  // A blank is not a name character.
  EXPECT_EQ(link_->CalcDir[2].NameLength, 3);
  EXPECT_EQ(link_->CalcDir[2].Name.str(), std::string("A\0B", 3));
  EXPECT_EQ(script_->left(), 0u);
}

TEST_F(ScriptedDirectoryTest, ReadDirectory_AnyPacketOtherThanVarEndsTheListingUnread) {
  script_->Answer(15, DirVar(10, 0, "A"));
  script_->Answer(19, Bytes("86 36 01 00"));
  script_->Answer(23, Bytes("01 01 00"));
  link_->ReadDirectory();
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->CalcDirLast, 0);
  EXPECT_EQ(Hex(script_->ReceivedBytes()),
            kDirectoryRequest + " 06 56 00 00 06 56 00 00 06 56 00 00");
  EXPECT_EQ(script_->left(), 3u);  // its data and checksum stay on the line
}

class ReceiveVariableTest : public LinkRig {
 public:
  // Receives the named variables into a new file and finishes it.
  std::string ReceiveFile(std::uint8_t format_flag, const std::vector<std::string>& names) {
    link_->FormatFlag = format_flag;
    link_->CreateFile("got.86g");
    EXPECT_EQ(link_->FileError, kFileOk);
    for (const std::string& name : names) {
      link_->ReceiveVariableToFile(Named(name));
      EXPECT_EQ(link_->TimedOut, 0) << name;
      EXPECT_EQ(link_->FileError, kFileOk) << name;
    }
    link_->FinishFile();
    EXPECT_EQ(link_->FileError, kFileOk);
    EXPECT_EQ(link_->DataFile, kNoFile);
    return dir_.Read("got.86g");
  }
  std::uint32_t FileSizeNow() { return static_cast<std::uint32_t>(dir_.Read("got.86g").size()); }
};

TEST_F(ReceiveVariableTest, RequestVariable_AbcByteForByte) {
  Store("ABC", vcalc::kTypeReal, kRealTau);
  link_->RequestVariable(Named("ABC"));
  EXPECT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(FromPc(), "06 A2 0C 00 00 00 1E 03 41 42 43 00 00 00 00 00 E7 00");
}

TEST_F(ReceiveVariableTest, ReceiveVariableToFile_WholeExchangeByteForByte) {
  Store("X", vcalc::kTypeReal, kRealTau);
  link_->CreateFile("got.86g");
  link_->ReceiveVariableToFile(Named("X"));
  EXPECT_EQ(link_->TimedOut, 0);
  const std::string expected =
      "06 A2 0C 00 00 00 1E 01 58 00 00 00 00 00 00 00 77 00 "
      "86 56 xx xx 86 06 05 00 0A 00 00 01 58 63 00 "
      "06 56 00 00 06 09 00 00 "
      "86 56 xx xx 86 15 0A 00 " +
      Hex(kRealTau) + " " + Hex(Word(Sum16(kRealTau))) + " 06 56 00 00";
  EXPECT_TRUE(vcalc::HexMatches(calc().wire_log().Hex(), expected)) << Turns();
  EXPECT_EQ(link_->Header.Size, 10);
  EXPECT_EQ(link_->Header.HeaderLength, 5);
  EXPECT_EQ(link_->Header.Name.str(), "X");
  EXPECT_EQ(ProgressText(RecordedProgress()), "(10,0)(10,10)");
  EXPECT_TRUE(calc().Idle());
}

TEST_F(ReceiveVariableTest, StandardAndExtendedFilesOfOneRealByteForByte) {
  Store("X", vcalc::kTypeReal, kRealTau);
  const std::string entry = Bytes("05 00 0A 00 00 01 58 0A 00") + kRealTau;
  ASSERT_EQ(entry.size(), 19u);
  const std::string comment = "Kavik-TI : TI calculator saved file      .";
  EXPECT_EQ(Hex(ReceiveFile(1, {"X"})), Hex(std::string(kStandardSignature) + comment +
                                            Bytes("13 00") + entry + Word(Sum16(entry))));
  EXPECT_EQ(Hex(ReceiveFile(0, {"X"})), Hex(std::string(kExtendedSignature) + comment +
                                            Bytes("13 00 00 00") + entry + Word(Sum16(entry))));
}

TEST_F(ReceiveVariableTest, VariableOfSizeZeroIsACompleteEntry) {
  Store("S", vcalc::kTypeString, "");
  const std::string file = ReceiveFile(1, {"S"});
  EXPECT_EQ(Hex(file.substr(53)), "09 00 05 00 00 00 0C 01 53 00 00 65 00");
  EXPECT_EQ(ProgressText(RecordedProgress()), "(0,0)(0,0)");
}

TEST_F(ReceiveVariableTest, BadDataChecksumIsReceivedAgainBeforeTheEntryIsWritten) {
  Store("X", vcalc::kTypeReal, kRealTau);
  Fault("bad-checksum:2");
  const std::string entry = Bytes("05 00 0A 00 00 01 58 0A 00") + kRealTau;
  EXPECT_EQ(Hex(ReceiveFile(1, {"X"}).substr(55)), Hex(entry + Word(Sum16(entry))));
}

TEST_F(ReceiveVariableTest, WithoutAProgressProcedureTheTransferRuns) {
  Store("X", vcalc::kTypeReal, kRealTau);
  link_->Progress = nullptr;
  const std::string file = ReceiveFile(1, {"X"});
  EXPECT_EQ(file.size(), 55u + 19 + 2);
}

TEST_F(ReceiveVariableTest, LinkFailureKeepsTheFileOpenWithTheWholeEntriesOnly) {
  // The exchange for Y moves 65 bytes: request 18, ACK 4, VAR 11, ACK 4,
  // CTS 4, ACK 4, DATA 16, ACK 4.
  for (int stop : {0, 9, 18, 21, 25, 33, 36, 40, 44, 48, 52, 61, 63, 64}) {
    const std::string what = "stop after " + std::to_string(stop);
    Restart();
    Store("X", vcalc::kTypeReal, kRealTau);
    Store("Y", vcalc::kTypeReal, Bytes("00 00 FC 10 00 00 00 00 00 00"));
    link_->FormatFlag = 1;
    link_->CreateFile("got.86g");
    link_->ReceiveVariableToFile(Named("X"));
    ASSERT_EQ(link_->TimedOut, 0) << what;
    const std::uint32_t size = FileSizeNow();
    Fault("stop-after:" + std::to_string(stop));
    link_->ReceiveVariableToFile(Named("Y"));
    EXPECT_EQ(link_->TimedOut, 255) << what;
    EXPECT_EQ(link_->FileError, kFileOk) << what;
    EXPECT_NE(link_->DataFile, kNoFile) << what;
    EXPECT_EQ(FileSizeNow(), size) << what;
    link_->FinishFile();
    EXPECT_EQ(link_->FileError, kFileOk) << what;
    link_->OpenFile("got.86g");
    ASSERT_EQ(link_->FileError, kFileOk) << what;
    ASSERT_EQ(link_->FileDirLast, 0) << what;
    EXPECT_EQ(link_->FileDir[0].Name.str(), "X") << what;
    link_->CloseFile();
  }
}

TEST_F(ReceiveVariableTest, WriteFailureCutsTheEntryOffAndLeavesTheFileToFinish) {
  // A disk that fills up after none, part of, or most of Y's entry.
  for (std::uint64_t budget : {0, 5, 12, 18}) {
    const std::string what = "budget " + std::to_string(budget);
    Restart();
    Store("X", vcalc::kTypeReal, kRealTau);
    Store("Y", vcalc::kTypeReal, Bytes("00 00 FC 10 00 00 00 00 00 00"));
    link_->CreateFile("got.86g");
    link_->ReceiveVariableToFile(Named("X"));
    ASSERT_EQ(link_->FileError, kFileOk) << what;
    const std::uint32_t size = FileSizeNow();
    faults().write_budget = budget;
    link_->ReceiveVariableToFile(Named("Y"));
    faults() = FileFaults{};
    EXPECT_EQ(link_->TimedOut, 0) << what;
    EXPECT_EQ(link_->FileError, kFileWriteFailed) << what;
    ASSERT_NE(link_->DataFile, kNoFile) << what;
    EXPECT_EQ(FileSizeNow(), size) << what << ": nothing of Y is left";
    link_->FinishFile();
    EXPECT_EQ(link_->FileError, kFileOk) << what;
    link_->OpenFile("got.86g");
    ASSERT_EQ(link_->FileError, kFileOk) << what;
    ASSERT_EQ(link_->FileDirLast, 0) << what;
    EXPECT_EQ(link_->FileDir[0].Name.str(), "X") << what;
    link_->CloseFile();
    EXPECT_EQ(OpenFiles(), 0) << what;
  }
}

}  // namespace
}  // namespace calc_test
