/*
 * Checks sending variables and saved-file entries to the virtual calculator, and receiving its
 * screen and saving it as a bitmap. SendVariableTest puts a variable into the link's Header and
 * the shared TransferBuffer, from where SendVariable takes it; the tests then look at the wire
 * log, the calculator's memory and the progress. SendEntry does the same from an open file, and
 * the round trip joins it to ReceiveVariableToFile. ScreenCaptureTest draws an uneven picture and
 * reads the saved file back with Bitmap, which works out pixels on its own from the file's
 * headers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "calc/link_rig.h"
#include "vcalc/memory_file.h"
#include "vcalc/wire_log.h"

namespace calc_test {
namespace {

// A request with five data bytes and the checksum 0x15 + 0x01 = 0x16, then two acknowledgements:
// 19 bytes that a send puts on the wire before its own packets when the calculator holds nothing.
const std::string kDirectoryOfEmpty = "06 A2 05 00 00 00 15 01 00 16 00 06 56 00 00 06 56 00 00";

class SendVariableTest : public LinkRig {
 public:
  void SetHeader(std::string_view name, std::uint8_t type, const std::string& data) {
    link_->Header = VarHeader{};
    link_->Header.Name = name;
    link_->Header.NameLength = static_cast<std::uint8_t>(name.size());
    link_->Header.TypeId = type;
    link_->Header.Size = static_cast<std::uint16_t>(data.size());
    std::memcpy(TransferBuffer, data.data(), data.size());
  }
  // What the PC sent after the directory exchange of an empty calculator.
  std::string SentAfterDirectory() {
    const std::string all = FromPc();
    EXPECT_EQ(all.substr(0, kDirectoryOfEmpty.size()), kDirectoryOfEmpty);
    // The extra 1 skips the blank between two hex bytes; a send that ends with the directory gives
    // an empty string.
    return all.size() > kDirectoryOfEmpty.size() ? all.substr(kDirectoryOfEmpty.size() + 1) : "";
  }
  std::int64_t PauseAfterRequestToSendNs() {
    // The time between the last byte of the request to send and the
    // calculator's next byte.
    const auto& bytes = calc().wire_log().bytes();
    // The request to send has 4 header bytes, 12 data bytes and 2 checksum bytes, so its last one
    // is the 37th byte from the PC.
    int pc_bytes = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i].direction != vcalc::Direction::kFromPc) continue;
      // The directory exchange of an empty calculator: 19 PC bytes; then 18.
      if (++pc_bytes == 19 + 18) return bytes[i + 1].at_ns - bytes[i].at_ns;
    }
    return -1;
  }
};

TEST_F(SendVariableTest, SendVariable_RealNamedAbcByteForByte) {
  SetHeader("ABC", vcalc::kTypeReal, kRealTau);
  link_->SendVariable();
  ASSERT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(link_->SendRefusal, 0);
  // The name is filled up with blanks to eight letters while its length byte stays 3. The checksum
  // is 0x0D for size, type and length, 0xC6 for ABC and 0xA0 for five blanks, together 0x0173, low
  // byte first.
  EXPECT_EQ(SentAfterDirectory(),
            "06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01 06 56 00 00 06 15 0A 00 " +
                Hex(kRealTau) + " " + Hex(Word(Sum16(kRealTau))) + " 06 92 00 00");
  EXPECT_EQ(link_->PacketChecksum, Sum16(kRealTau));
  // SendVariable fills up the name in the Header itself, and str() still gives the three letters.
  EXPECT_EQ(std::string(link_->Header.Name.data(), 8), "ABC     ");
  EXPECT_EQ(link_->Header.Name.str(), "ABC");
  const vcalc::Variable* stored = calc().memory().Find("ABC");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->type, vcalc::kTypeReal);
  EXPECT_EQ(stored->data, Data(kRealTau));
  EXPECT_EQ(ProgressText(RecordedProgress()), "(10,0)(10,10)");
  EXPECT_GE(PauseAfterRequestToSendNs(), 100 * machine::kNsPerMs);
}

TEST_F(SendVariableTest, SecondModelDoesNotPauseAfterTheRequestToSend) {
  link_ = std::make_unique<Ti83Link>(0);
  SetHeader("ABC", vcalc::kTypeReal, kRealTau);
  link_->SendVariable();
  ASSERT_EQ(link_->TimedOut, 0);
  EXPECT_LT(PauseAfterRequestToSendNs(), 10 * machine::kNsPerMs);
  EXPECT_NE(calc().memory().Find("ABC"), nullptr);
}

TEST_F(SendVariableTest, SendVariable_ReadsTheDirectoryFirst) {
  Store("Q", vcalc::kTypeReal, kRealTau);
  // Above 0xFFFF, so a reading cut to 16 bits would show as 0x2345.
  calc().memory().SetFreeBytes(0x012345);
  link_->CalcDirLast = 7;
  SetHeader("B", vcalc::kTypeReal, kRealTau);
  link_->SendVariable();
  ASSERT_EQ(link_->TimedOut, 0);
  // Q alone: the listing is taken before the send, so B is not in it.
  EXPECT_EQ(link_->CalcDirLast, 0);
  EXPECT_EQ(link_->CalcDir[0].Name.str(), "Q");
  EXPECT_EQ(link_->FreeMemory, 0x012345u);
}

TEST_F(SendVariableTest, SendVariable_ProgressCallsFollowTheSize) {
  static const struct {
    int size;
    // As (total,done): after 80 bytes, then after a further 79, and once more at the end, so 80
    // reports its end twice.
    const char* calls;
  } kCases[] = {
      {0, "(0,0)(0,0)"},
      {79, "(79,0)(79,79)"},
      {80, "(80,0)(80,80)(80,80)"},
      {160, "(160,0)(160,80)(160,159)(160,160)"},
  };
  for (const auto& c : kCases) {
    Restart();
    SetHeader("S", vcalc::kTypeString, std::string(static_cast<std::size_t>(c.size), 's'));
    link_->SendVariable();
    EXPECT_EQ(link_->TimedOut, 0) << "size " << c.size;
    EXPECT_EQ(ProgressText(RecordedProgress()), c.calls) << "size " << c.size;
  }
}

TEST_F(SendVariableTest, SendVariable_SizeZeroSendsAnEmptyDataPacket) {
  SetHeader("S", vcalc::kTypeString, "");
  link_->SendVariable();
  ASSERT_EQ(link_->TimedOut, 0);
  // Size zero shortens nothing: the DATA packet still goes out, as a header with length 0 and the
  // checksum 0.
  EXPECT_EQ(SentAfterDirectory(),
            "06 C9 0C 00 00 00 0C 01 53 20 20 20 20 20 20 20 40 01 06 56 00 00 06 15 00 00 00 00 "
            "06 92 00 00");
  const vcalc::Variable* stored = calc().memory().Find("S");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->data.empty());
}

TEST_F(SendVariableTest, SendVariable_WithoutAProgressProcedureTheTransferRuns) {
  link_->Progress = nullptr;
  // 200 bytes pass the report points at 80 and 159, so the absent procedure matters within the
  // packet too.
  SetHeader("L", vcalc::kTypeRealList, std::string(200, 'l'));
  link_->SendVariable();
  EXPECT_EQ(link_->TimedOut, 0);
  ASSERT_NE(calc().memory().Find("L"), nullptr);
  EXPECT_EQ(calc().memory().Find("L")->data.size(), 200u);
}

TEST_F(SendVariableTest, SendVariable_RefusalIsReadAcknowledgedAndRecorded) {
  static const struct {
    const char* what;
    const char* fault;
    // 5 is too little for the 10 data bytes, so the calculator refuses by itself, without a fault.
    std::uint32_t free_bytes;
  } kCases[] = {
      {"fault plan", "out-of-memory", 70'000},
      {"full memory", "", 5},
  };
  for (const auto& c : kCases) {
    Restart();
    Store("KEEP", vcalc::kTypeReal, kRealTau);
    calc().memory().SetFreeBytes(c.free_bytes);
    Fault(c.fault);
    link_->SendRefusal = 9;
    SetHeader("ABC", vcalc::kTypeReal, kRealTau);
    link_->SendVariable();
    EXPECT_EQ(link_->TimedOut, 0) << c.what;
    EXPECT_EQ(link_->SendRefusal, 0x03) << c.what;
    const std::string sent = FromPc();
    const std::string rts = "06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01";
    ASSERT_NE(sent.find(rts), std::string::npos) << c.what;
    // After the request to send: only the acknowledgement of the refusal.
    EXPECT_EQ(sent.substr(sent.find(rts) + rts.size()), " 06 56 00 00") << c.what;
    // The last 11 bytes are 32 characters of hex, 11 * 3 - 1: the calculator's ACK and then the
    // refusal, one data byte 03 with checksum 3.
    EXPECT_TRUE(
        vcalc::HexMatches(ToPc().substr(ToPc().size() - 32), "86 56 xx xx 86 36 01 00 03 03 00"))
        << c.what << ": " << Turns();
    EXPECT_EQ(calc().memory().Find("ABC"), nullptr) << c.what;
    EXPECT_TRUE(calc().Idle()) << c.what;
    EXPECT_TRUE(RecordedProgress().empty()) << c.what;

    // The next send that is taken clears the refusal.
    Fault("");
    calc().memory().SetFreeBytes(70'000);
    // Sent from Header and TransferBuffer as the refused call left them; neither is filled again.
    link_->SendVariable();
    EXPECT_EQ(link_->TimedOut, 0) << c.what;
    EXPECT_EQ(link_->SendRefusal, 0) << c.what;
    EXPECT_NE(calc().memory().Find("ABC"), nullptr) << c.what;
  }
}

TEST_F(SendVariableTest, SendEntry_PaddedHeadersSendTheSameBytesAndStayInTheFile) {
  vcalc::Memory memory;
  memory.Clear();
  ASSERT_TRUE(memory.Store({"A", vcalc::kTypeReal, Data(kRealTau)}));
  ASSERT_TRUE(memory.Store({"PROG1", vcalc::kTypeProgram, Data(Bytes("02 00 41 42"))}));
  const std::vector<std::uint8_t> padded = vcalc::EncodeGroupFile(memory);
  const std::vector<FileEntry> entries = {{vcalc::kTypeReal, "A", kRealTau},
                                          {vcalc::kTypeProgram, "PROG1", Bytes("02 00 41 42")}};
  std::string sent[2];
  int i = 0;
  // The first file has padded name fields, the second short ones. The request to send has its own
  // fixed layout, so the wire must not show the difference.
  for (const std::string& file : {std::string(padded.begin(), padded.end()), SavedFile(entries)}) {
    Restart();
    dir_.Write("send.86g", file);
    link_->OpenFile("send.86g");
    ASSERT_EQ(link_->FileError, kFileOk);
    ASSERT_EQ(link_->FileDirLast, 1);
    for (std::uint16_t k = 0; k < 2; ++k) {
      DirEntry e;
      // No seek here: SendEntry has to leave the file at the next entry.
      link_->ReadEntryHeader(&e);
      link_->SendEntry();
      ASSERT_EQ(link_->FileError, kFileOk) << "entry " << k;
      ASSERT_EQ(link_->TimedOut, 0) << "entry " << k;
      EXPECT_NE(link_->DataFile, kNoFile) << "entry " << k;
    }
    EXPECT_TRUE(link_->AtEndOfEntries());
    link_->CloseFile();
    EXPECT_TRUE(calc().memory().SameVariables(memory));
    sent[i++] = FromPc();
  }
  EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(SendVariableTest, SendEntry_LinkFailureClosesTheFile) {
  dir_.Write("send.86g", SavedFile({{vcalc::kTypeReal, "A", kRealTau}}));
  link_->OpenFile("send.86g");
  DirEntry e;
  link_->ReadEntryHeaderAt(link_->FirstEntryPos, &e);
  Fault("stop-after:40");
  link_->SendEntry();
  EXPECT_EQ(link_->TimedOut, 255);
  // The two outcomes are kept apart: the link failed and the file did not, yet the file is closed.
  EXPECT_EQ(link_->FileError, kFileOk);
  EXPECT_EQ(link_->DataFile, kNoFile);
  EXPECT_EQ(OpenFiles(), 0);
}

TEST_F(SendVariableTest, RoundTripThroughASavedFileGivesTheSameVariablesAndFile) {
  calc().memory() = vcalc::DemoMemory();
  // A copy, because Restart empties the calculator between receiving and sending.
  const vcalc::Memory original = calc().memory();
  std::string files[2];
  for (int pass = 0; pass < 2; ++pass) {
    link_->ReadDirectory();
    ASSERT_EQ(link_->TimedOut, 0);
    ASSERT_GE(link_->CalcDirLast, 5);
    link_->FormatFlag = 0;
    link_->CreateFile("all.86g");
    for (int k = 0; k <= link_->CalcDirLast; ++k) {
      link_->ReceiveVariableToFile(link_->CalcDir[static_cast<std::size_t>(k)]);
      ASSERT_EQ(link_->TimedOut, 0) << "entry " << k;
    }
    link_->FinishFile();
    ASSERT_EQ(link_->FileError, kFileOk);
    files[pass] = dir_.Read("all.86g");

    // Into an empty calculator.
    Restart();
    link_->OpenFile("all.86g");
    ASSERT_EQ(link_->FileError, kFileOk);
    ASSERT_EQ(link_->FileDirLast, static_cast<int>(original.variables().size()) - 1);
    for (std::size_t k = 0; k < original.variables().size(); ++k) {
      const vcalc::Variable& v = original.variables()[k];
      EXPECT_EQ(link_->FileDir[k].Name.str(), v.name) << "entry " << k;
      EXPECT_EQ(link_->FileDir[k].TypeId, v.type) << "entry " << k;
      EXPECT_EQ(link_->FileDir[k].Size, v.data.size()) << "entry " << k;
    }
    for (int k = 0; k <= link_->FileDirLast; ++k) {
      DirEntry e;
      link_->ReadEntryHeaderAt(link_->FileDir[static_cast<std::size_t>(k)].Position, &e);
      link_->SendEntry();
      ASSERT_EQ(link_->TimedOut, 0) << "entry " << k;
      ASSERT_EQ(link_->FileError, kFileOk) << "entry " << k;
    }
    link_->CloseFile();
    EXPECT_TRUE(calc().memory().SameVariables(original)) << "pass " << pass;
  }
  // The second file was received from a calculator filled by the first, so equal bytes mean that
  // nothing changes on the way out and back, order included.
  EXPECT_EQ(Hex(files[0]), Hex(files[1]));
}

// An independent reader of one-bit bitmaps: whether pixel (x, y), counted from
// the top-left corner of the picture as a viewer shows it, is dark.
struct Bitmap {
  explicit Bitmap(std::string bytes) : b(std::move(bytes)) {}
  std::uint32_t U32(std::size_t at) const {
    // The casts keep bytes above 0x7F from being sign-extended, and the top byte is made unsigned
    // before it is shifted into bit 31.
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
        static_cast<unsigned char>(b[at + 2]) << 16 |
        static_cast<unsigned>(static_cast<unsigned char>(b[at + 3])) << 24);
  }
  int Width() const { return static_cast<std::int32_t>(U32(18)); }
  int Height() const { return static_cast<std::int32_t>(U32(22)); }
  bool Dark(int x, int y) const {
    const int height = Height();
    // Rows are padded to whole groups of 4 bytes: (128 + 31) / 32 * 4 = 16.
    const std::size_t stride = static_cast<std::size_t>((Width() + 31) / 32 * 4);
    const int row = height > 0 ? height - 1 - y : y;  // positive height: bottom row first
    // The word at 10 is the offset of the pixels; a byte holds eight of them, the leftmost in the
    // top bit.
    const auto byte = static_cast<unsigned char>(
        b[U32(10) + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x / 8)]);
    const int index = (byte >> (7 - x % 8)) & 1;
    // The colour table follows the 14-byte file header and the information header, whose size is
    // at 14: entry 1 is at 14 + 40 + 4 = 58. Looking up the colour means that either bit value may
    // stand for black.
    const std::size_t colour = 14 + U32(14) + static_cast<std::size_t>(index) * 4;
    return b[colour] == 0 && b[colour + 1] == 0 && b[colour + 2] == 0;
  }
  std::string b;
};

class ScreenCaptureTest : public LinkRig {
 public:
  ScreenCaptureTest() {
    // An asymmetric picture: the top-left pixel, the top row's first byte, a
    // diagonal, and a block in the bottom-right corner.
    vcalc::Screen& screen = calc().memory().screen();
    screen.fill(0);
    screen[0] = 0xF0;
    // Sixteen bytes a row: i = 9 sets bit 0x40 of byte 145. The bits are or-ed in so that the 0xF0
    // of the first row stays.
    for (int i = 0; i < 64; ++i)
      screen[static_cast<std::size_t>(i * 16 + i / 8)] |=
          static_cast<std::uint8_t>(0x80 >> (i % 8));
    screen[1023] = 0xFF;
    // Byte 1007 is the last of row 62, as 1023 is of row 63; half a byte there keeps the corner
    // uneven.
    screen[1007] = 0x0F;
  }
  static bool ScreenDark(const vcalc::Screen& screen, int x, int y) {
    return (screen[static_cast<std::size_t>(y * 16 + x / 8)] >> (7 - x % 8)) & 1;
  }
};

TEST_F(ScreenCaptureTest, ReceiveScreen_ByteForByte) {
  // An id other than the usual one: the request still goes out with 0x06, and so does the
  // acknowledgement.
  link_->MachineId = 0x85;
  link_->ReceiveScreen();
  ASSERT_EQ(link_->TimedOut, 0);
  EXPECT_EQ(FromPc(), "06 6D 00 00 06 56 00 00");
  const vcalc::Screen& screen = calc().memory().screen();
  EXPECT_EQ(Buffer(1024), std::string(screen.begin(), screen.end()));
  EXPECT_TRUE(calc().Idle());
}

TEST_F(ScreenCaptureTest, SaveScreenBitmap_ShowsTheScreenUpright) {
  link_->ReceiveScreen();
  ASSERT_EQ(link_->TimedOut, 0);
  link_->SaveScreenBitmap("shot.bmp");
  EXPECT_EQ(link_->FileError, kFileOk);
  const std::string bytes = dir_.Read("shot.bmp");
  // 62 bytes of headers and colours, then 64 rows of 16 bytes.
  ASSERT_EQ(bytes.size(), 1086u);
  EXPECT_EQ(
      Hex(bytes.substr(0, 62)),
      "42 4D 3E 04 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 80 00 00 00 40 00 00 00 01 00 01 00 "
      "00 00 00 00 00 04 00 00 E8 03 00 00 E8 03 00 00 02 00 00 00 02 00 00 00 FF FF FF 00 00 00 "
      "00 00");
  const Bitmap bitmap(bytes);
  ASSERT_EQ(bitmap.Width(), 128);
  ASSERT_EQ(bitmap.Height(), 64);
  const vcalc::Screen& screen = calc().memory().screen();
  EXPECT_TRUE(bitmap.Dark(0, 0));
  EXPECT_FALSE(bitmap.Dark(0, 63));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // ASSERT ends the test at the first wrong pixel; EXPECT could print 8192 messages.
      ASSERT_EQ(bitmap.Dark(x, y), ScreenDark(screen, x, y)) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(OpenFiles(), 0);
}

TEST_F(ScreenCaptureTest, SaveScreenBitmap_EmptyNameWritesTheSameBytesToStandardOutput) {
  link_->ReceiveScreen();
  link_->SaveScreenBitmap("shot.bmp");
  link_->SaveScreenBitmap("");
  EXPECT_EQ(link_->FileError, kFileOk);
  EXPECT_EQ(Hex(pc_.files().captured_stdout()), Hex(dir_.Read("shot.bmp")));
}

TEST_F(ScreenCaptureTest, SaveScreenBitmap_FailuresAreReportedAndLeaveTheSavedFileAlone) {
  static const struct {
    const char* what;
    // The headers and colours take 62 bytes, so a write budget of 30 cuts them, while 1000 of 1086
    // fails among the pixels.
    FileFaults faults;
    const char* name;
    std::uint8_t code;
  } kCases[] = {
      {"create refused", {.fail_create = true}, "shot.bmp", kFileCreateFailed},
      {"missing folder", {}, "no/such/shot.bmp", kFileCreateFailed},
      {"a device", {}, "/dev/full", kFileCreateFailed},
      {"header cut", {.write_budget = 30}, "shot.bmp", kFileWriteFailed},
      {"pixels cut", {.write_budget = 1000}, "shot.bmp", kFileWriteFailed},
      {"close failing", {.fail_close = true}, "shot.bmp", kFileCloseFailed},
  };
  dir_.Write("open.86g", SavedFile({{vcalc::kTypeReal, "A", kRealTau}}));
  for (const auto& c : kCases) {
    // Opened before the faults are set, so they strike the bitmap alone, and this file's handle
    // must come through unchanged.
    link_->OpenFile("open.86g");
    ASSERT_EQ(link_->FileError, kFileOk);
    const FileHandle saved = link_->DataFile;
    faults() = c.faults;
    link_->SaveScreenBitmap(c.name);
    faults() = FileFaults{};
    EXPECT_EQ(link_->FileError, c.code) << c.what;
    EXPECT_EQ(link_->DataFile, saved) << c.what;
    EXPECT_EQ(OpenFiles(), 1) << c.what;
    link_->CloseFile();
  }
}

TEST_F(ScreenCaptureTest, ReceiveScreen_SilentCalculatorTimesOut) {
  Fault("off");
  link_->ReceiveScreen();
  EXPECT_EQ(link_->TimedOut, 255);
}

}  // namespace
}  // namespace calc_test
