/*
 * Checks saved files from both sides: OpenFile with its signature, checksum and entry table, the
 * reading and skipping of entries, and CreateFile with FinishFile for writing. The files are
 * mostly built in memory by SavedFile from FileEntry lists, written to the test folder and opened
 * through Open. Their layout is an 11-byte signature, a 42-byte comment, a length of 2 or 4 bytes,
 * the entries and a 2-byte checksum. FileError carries the outcome of a call, and ExpectClosed
 * requires that no file is left open.
 */
#include <gtest/gtest.h>

#include <functional>

#include "calc/calc_rig.h"

namespace calc_test {
namespace {

class SavedFileTest : public CalcRig {
 public:
  // Opens bytes written to a file; true when OpenFile succeeded.
  bool Open(const std::string& bytes, const char* name = "t.86g") {
    dir_.Write(name, bytes);
    link_->OpenFile(name);
    return link_->FileError == kFileOk;
  }
  // Two separate checks: the link's own handle is reset, and the rig counts no open file, which a
  // handle dropped without closing would still show.
  void ExpectClosed(const std::string& what) {
    EXPECT_EQ(link_->DataFile, kNoFile) << what;
    EXPECT_EQ(OpenFiles(), 0) << what;
  }
};

// A 10-byte real, a 5-byte program and a variable with the longest name and no data, so a full
// name field and an empty entry at the end of the file are covered as well.
const std::vector<FileEntry> kThree = {
    {0x00, "A", Bytes("00 00 FC 62 83 18 53 07 18 00")},
    {0x12, "PROG1", Bytes("03 00 41 42 43")},
    {0x0C, "ABCDEFGH", ""},
};

TEST_F(SavedFileTest, OpenFile_AcceptsTheThreeSignaturesAndRefusesOthers) {
  static const struct {
    // Given with its length of 11, because the signature ends in a zero byte that a plain C string
    // would lose.
    std::string_view signature;
    bool accepted;
    std::uint8_t format_flag;
  } kCases[] = {
      {kStandardSignature, true, 1},
      {kStandardSignatureAlt, true, 1},
      {kExtendedSignature, true, 0},
      {{"**TI86**\x1A\x0B\x00", 11}, false, 0},
      {{"**TI85**\x1A\x0C\x00", 11}, false, 0},
      {{"Kavik-86\x1A\x0A\x00", 11}, false, 0},
      {{"kavik-86\x1A\x0C\x00", 11}, false, 0},
      {{"**TI86**\x1A\x0A\x01", 11}, false, 0},
  };
  for (const auto& c : kCases) {
    const std::string what = "signature " + Hex(c.signature);
    // Neither 0 nor 1, so a flag that OpenFile does not set would show.
    link_->FormatFlag = 7;
    std::string bytes = SavedFile(kThree, c.signature);
    // The refused ones are given the length width of the form they resemble.
    EXPECT_EQ(Open(bytes), c.accepted) << what;
    if (c.accepted) {
      EXPECT_EQ(link_->FormatFlag, c.format_flag) << what;
      EXPECT_EQ(link_->FileDirLast, 2) << what;
      link_->CloseFile();
    } else {
      EXPECT_EQ(link_->FileError, kFileBadSignature) << what;
      ExpectClosed(what);
    }
  }
}

TEST_F(SavedFileTest, OpenFile_IndexesEntriesInFileOrderAndStaysAtTheFirst) {
  for (bool extended : {false, true}) {
    const std::string what = extended ? "extended" : "standard";
    ASSERT_TRUE(
        Open(SavedFile(kThree, extended ? kExtendedSignature : kStandardSignature, "hello")))
        << what << " code " << int{link_->FileError};
    // 11 bytes of signature, 42 of comment and the length field: 53 + 2 = 55, or 53 + 4 = 57 in
    // the extended form.
    const std::int32_t first = extended ? 57 : 55;
    EXPECT_EQ(link_->FirstEntryPos, first) << what;
    EXPECT_EQ(link_->Comment.str(), "hello") << what;
    ASSERT_EQ(link_->FileDirLast, 2) << what;
    std::int32_t position = first;
    for (std::size_t i = 0; i < kThree.size(); ++i) {
      const DirEntry& e = link_->FileDir[i];
      EXPECT_EQ(e.Position, position) << what << " entry " << i;
      EXPECT_EQ(e.Size, kThree[i].data.size()) << what << " entry " << i;
      EXPECT_EQ(e.TypeId, kThree[i].type) << what << " entry " << i;
      EXPECT_EQ(e.NameLength, kThree[i].name.size()) << what << " entry " << i;
      EXPECT_EQ(e.Name.str(), kThree[i].name) << what << " entry " << i;
      // The table leaves HeaderLength at 0; the link's Header gets it when the entry is read, as
      // the check for 5 below shows.
      EXPECT_EQ(e.HeaderLength, 0) << what << " entry " << i;
      position += static_cast<std::int32_t>(kThree[i].Encode().size());
    }
    // Positioned at the first entry: ReadEntryHeader reads entry 0.
    DirEntry e;
    link_->ReadEntryHeader(&e);
    EXPECT_EQ(e.Name.str(), "A") << what;
    // Size word, type and name-length byte, plus one letter.
    EXPECT_EQ(link_->Header.HeaderLength, 5) << what;
    link_->CloseFile();
    EXPECT_EQ(link_->FileError, kFileOk);
    ExpectClosed(what);
  }
}

TEST_F(SavedFileTest, OpenFile_CommentEndsAtItsFirstZeroByte) {
  const std::string full(42, 'c');
  static const struct {
    std::string field;
    std::string comment;
  } kCases[] = {
      {std::string("HELLO") + std::string(37, '\0'), "HELLO"},
      {full, full},
      {std::string(42, '\0'), ""},
      {std::string("AB\0CD", 5) + std::string(37, 'x'), "AB"},
  };
  for (const auto& c : kCases) {
    std::string bytes = SavedFile(kThree);
    // The comment lies outside the checksum, so the field can be exchanged without a new sum.
    bytes.replace(11, 42, c.field);
    ASSERT_TRUE(Open(bytes)) << Hex(c.field);
    EXPECT_EQ(link_->Comment.str(), c.comment) << Hex(c.field);
    link_->CloseFile();
  }
}

TEST_F(SavedFileTest, OpenFile_AnyChangedByteOfTheDataAreaFailsTheChecksum) {
  const std::string good = SavedFile(kThree);
  // Flipping the lowest bit changes the sum by one, so no position can hide the change. Some of
  // these bytes are lengths; that the code is still the checksum error shows that the sum is
  // tested before the entries are walked. The loop stops short of the two checksum bytes.
  for (std::size_t at = 55; at + 2 < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_FALSE(Open(bad)) << "byte " << at;
    EXPECT_EQ(link_->FileError, kFileBadChecksum) << "byte " << at;
    ExpectClosed("byte " + std::to_string(at));
  }
  // The stored checksum itself.
  std::string bad = good;
  bad[good.size() - 1] = static_cast<char>(bad[good.size() - 1] ^ 0x80);
  EXPECT_FALSE(Open(bad));
  EXPECT_EQ(link_->FileError, kFileBadChecksum);
}

TEST_F(SavedFileTest, PaddedNameFieldsReadLikeShortHeaders) {
  std::vector<FileEntry> blanks = kThree;
  std::vector<FileEntry> zeros = kThree;
  for (auto& e : blanks) {
    // Size word, type, name length and eight name bytes: 12 in place of 5 for "A".
    e.header_length = 12;
    e.filler = ' ';
  }
  for (auto& e : zeros) e.header_length = 12;
  for (const std::vector<FileEntry>* entries :
       std::vector<const std::vector<FileEntry>*>{&kThree, &blanks, &zeros}) {
    const std::string what = "header length " + std::to_string((*entries)[0].header_length) +
                             " filler " + std::to_string(int{(*entries)[0].filler});
    ASSERT_TRUE(Open(SavedFile(*entries))) << what;
    ASSERT_EQ(link_->FileDirLast, 2) << what;
    for (std::uint16_t i = 0; i < 3; ++i) {
      DirEntry e;
      link_->ReadEntryHeaderByIndex(i, &e);
      ASSERT_EQ(link_->FileError, kFileOk) << what;
      EXPECT_EQ(e.Name.str(), kThree[i].name) << what << " entry " << i;
      EXPECT_EQ(e.NameLength, kThree[i].name.size()) << what << " entry " << i;
      EXPECT_EQ(e.TypeId, kThree[i].type) << what << " entry " << i;
      EXPECT_EQ(link_->FileDir[i].Name.str(), kThree[i].name) << what << " entry " << i;
      link_->SkipEntryData();
      // Header.Size is looked at after the skip, when it holds the size word that stands in front
      // of the data.
      EXPECT_EQ(link_->Header.Size, kThree[i].data.size()) << what << " entry " << i;
      // SkipEntryData leaves the file at the next entry, so the end is reached after the third and
      // not before.
      EXPECT_EQ(link_->AtEndOfEntries(), i == 2) << what << " entry " << i;
    }
    link_->CloseFile();
  }
}

TEST_F(SavedFileTest, ReadEntryHeader_NameLongerThanEightIsReadWholeAndCut) {
  // The first header takes 14 bytes. If reading stopped at the eighth letter, the two left over
  // would be taken for the size of the data, and entry "B" would not be found.
  const std::vector<FileEntry> entries = {{0x12, "ABCDEFGHIJ", "xyz"}, {0x00, "B", "0123456789"}};
  ASSERT_TRUE(Open(SavedFile(entries)));
  ASSERT_EQ(link_->FileDirLast, 1);
  EXPECT_EQ(link_->FileDir[0].Name.str(), "ABCDEFGH");
  EXPECT_EQ(link_->FileDir[0].NameLength, 8);
  EXPECT_EQ(link_->FileDir[0].Size, 3);
  EXPECT_EQ(link_->FileDir[1].Name.str(), "B");
  EXPECT_EQ(link_->FileDir[1].Size, 10);
}

TEST_F(SavedFileTest, FileDirShowsTheFirstSizeWordAndSkippingUsesTheSecond) {
  std::vector<FileEntry> entries = kThree;
  // The size stands twice in an entry, in its header and before the data. Following the 99 would
  // look for PROG1 89 bytes too far on; the second word still says 10.
  entries[0].first_size = 99;
  ASSERT_TRUE(Open(SavedFile(entries)));
  EXPECT_EQ(link_->FileDir[0].Size, 99);
  EXPECT_EQ(link_->FileDir[1].Name.str(), "PROG1");
  DirEntry e;
  link_->ReadEntryHeaderAt(link_->FileDir[0].Position, &e);
  link_->SkipEntryData();
  EXPECT_EQ(link_->Header.Size, 10);
}

TEST_F(SavedFileTest, OpenFile_FileWithoutEntriesIsMarkedEmpty) {
  ASSERT_TRUE(Open(SavedFile({})));
  // FileDirLast is an index, so -1 means no entry and 0 means one.
  EXPECT_EQ(link_->FileDirLast, -1);
  EXPECT_TRUE(link_->AtEndOfEntries());
  ASSERT_TRUE(Open(SavedFile({kThree[0]})));
  EXPECT_EQ(link_->FileDirLast, 0);
}

TEST_F(SavedFileTest, OpenFile_MoreEntriesThanTheTableHoldsIsRefused) {
  std::vector<FileEntry> entries(kMaxDirEntries, FileEntry{0x00, "X", "d"});
  ASSERT_TRUE(Open(SavedFile(entries)));
  EXPECT_EQ(link_->FileDirLast, kMaxDirEntries - 1);
  link_->CloseFile();
  // One more than the table's 1024; the full table before it ends at index 1023 and is accepted.
  entries.push_back({0x00, "LAST", "e"});
  EXPECT_FALSE(Open(SavedFile(entries)));
  EXPECT_EQ(link_->FileError, kFileTooManyEntries);
  ExpectClosed("1025 entries");
}

TEST_F(SavedFileTest, CreateAndFinish_EmptyFileByteForByte) {
  static const struct {
    std::uint8_t format_flag;
    std::string expected;
  } kCases[] = {
      {1, std::string(kStandardSignature) + "Kavik-TI : TI calculator saved file      ." +
              Bytes("00 00") + Bytes("00 00")},
      {0, std::string(kExtendedSignature) + "Kavik-TI : TI calculator saved file      ." +
              Bytes("00 00 00 00") + Bytes("00 00")},
  };
  for (const auto& c : kCases) {
    link_->FormatFlag = c.format_flag;
    link_->CreateFile("new.86g");
    EXPECT_EQ(link_->FileError, kFileOk);
    // 11 + 42, the same in both formats because the length field differs in its width and not in
    // its place. FinishFile fills in the length there.
    EXPECT_EQ(link_->LengthFieldPos, 53);
    link_->FinishFile();
    EXPECT_EQ(link_->FileError, kFileOk);
    EXPECT_EQ(Hex(dir_.Read("new.86g")), Hex(c.expected)) << "format " << int{c.format_flag};
    ExpectClosed("format " + std::to_string(c.format_flag));
  }
}

TEST_F(SavedFileTest, CreateFile_ShortCommentIsFilledWithZeroBytesAndFileIsTruncated) {
  dir_.Write("new.86g", std::string(500, 'z'));
  // CreateFile writes the comment, so it has to be set before the call.
  link_->Comment = "hi";
  link_->FormatFlag = 1;
  link_->CreateFile("new.86g");
  link_->FinishFile();
  const std::string bytes = dir_.Read("new.86g");
  // 11 + 42 + 2 + 2: nothing of the earlier 500 bytes remains.
  ASSERT_EQ(bytes.size(), 57u);
  EXPECT_EQ(bytes.substr(11, 42), std::string("hi") + std::string(40, '\0'));
  ASSERT_TRUE(Open(bytes));
  EXPECT_EQ(link_->Comment.str(), "hi");
  EXPECT_EQ(link_->FileDirLast, -1);
}

// Every FileError code that a fault can provoke, with DataFile closed after.
TEST_F(SavedFileTest, EveryFileErrorLeavesDataFileClosed) {
  const std::string good = SavedFile(kThree);
  const std::string header_only = good.substr(0, 55);
  using Step = std::function<void(SavedFileTest&)>;
  const Step open_good = [&](SavedFileTest& t) { ASSERT_TRUE(t.Open(good)); };
  const Step create = [](SavedFileTest& t) {
    t.link_->FormatFlag = 1;
    t.link_->CreateFile("new.86g");
    ASSERT_EQ(t.link_->FileError, kFileOk);
  };
  // As a receive leaves it: the header and one entry.
  const Step create_with_entry = [&](SavedFileTest& t) {
    create(t);
    const std::string entry = kThree[0].Encode();
    std::uint32_t done = 0;
    // Written through the handle directly, so that FinishFile has an entry to read back for its
    // checksum and a read fault can strike there.
    ASSERT_TRUE(FileWrite(t.link_->DataFile, entry.data(), static_cast<std::uint32_t>(entry.size()),
                          &done));
  };
  const Step none = [](SavedFileTest&) {};
  // Static, so the lambdas can use it without capturing it; its contents are not checked.
  static DirEntry e;
  const struct {
    const char* what;
    // Sets the stage with the faults switched off; fault then turns them on, and run makes the
    // calls under test.
    Step before;
    std::function<void(FileFaults&)> fault;
    Step run;
    // The codes as plain numbers: 1 read, 2 write, 3 signature, 5 checksum, 10 create, 12 close,
    // 20 seek, position or size. A missing or shortened file counts as a read error, while an
    // index past the table and finishing with nothing open give 20.
    std::uint8_t code;
  } kCases[] = {
      {"open a missing file", none, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->OpenFile("nope.86g"); }, 1},
      {"open a file cut in its signature", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(good.substr(0, 5)); }, 1},
      {"open a file cut in its comment", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(good.substr(0, 30)); }, 1},
      {"open a file cut in its length", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(good.substr(0, 54)); }, 1},
      {"open a file without checksum", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(header_only); }, 1},
      {"open a file whose entry is cut", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(header_only + Bytes("05 00") + Bytes("05 00")); }, 1},
      {"open a file whose entry runs past the end", none, [](FileFaults&) {},
       [&](SavedFileTest& t) {
         // A header of 5 bytes announces 255 bytes of data for "A", of which two follow. The
         // checksum is right, so the failure comes from walking the entries.
         const std::string area = Bytes("05 00 FF 00 00 01 41 FF 00 01 02");
         t.Open(header_only + area + Word(Sum16(area)));
       },
       1},
      {"open with a failing read", none, [](FileFaults& f) { f.read_budget = 60; },
       [&](SavedFileTest& t) { t.Open(good); }, 1},
      {"open with a failing position", none, [](FileFaults& f) { f.fail_position = true; },
       [&](SavedFileTest& t) { t.Open(good); }, 20},
      {"open with a failing size", none, [](FileFaults& f) { f.fail_size = true; },
       [&](SavedFileTest& t) { t.Open(good); }, 20},
      {"open with a failing seek", none, [](FileFaults& f) { f.seeks_before_failure = 0; },
       [&](SavedFileTest& t) { t.Open(good); }, 20},
      {"open with a failing seek back", none, [](FileFaults& f) { f.seeks_before_failure = 1; },
       [&](SavedFileTest& t) { t.Open(good); }, 20},
      {"open a file with a bad signature", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open("X" + good.substr(1)); }, 3},
      {"open a file with a bad checksum", none, [](FileFaults&) {},
       [&](SavedFileTest& t) { t.Open(good.substr(0, good.size() - 1) + "\x7F"); }, 5},
      {"create refused", none, [](FileFaults& f) { f.fail_create = true; },
       [](SavedFileTest& t) { t.link_->CreateFile("new.86g"); }, 10},
      {"create in a missing folder", none, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->CreateFile("no/such/dir/new.86g"); }, 10},
      {"create on a device", none, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->CreateFile("/dev/full"); }, 10},
      {"create with a short write", none, [](FileFaults& f) { f.write_budget = 20; },
       [](SavedFileTest& t) { t.link_->CreateFile("new.86g"); }, 2},
      {"finish with a failing seek", create, [](FileFaults& f) { f.seeks_before_failure = 0; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 20},
      {"finish with a failing size", create, [](FileFaults& f) { f.fail_size = true; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 20},
      {"finish with a failing length write", create, [](FileFaults& f) { f.write_budget = 1; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 2},
      {"finish with a failing checksum write", create, [](FileFaults& f) { f.write_budget = 2; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 2},
      {"finish with a failing read", create_with_entry, [](FileFaults& f) { f.read_budget = 0; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 1},
      {"finish with a failing close", create, [](FileFaults& f) { f.fail_close = true; },
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 12},
      {"finish with nothing open", none, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->FinishFile(); }, 20},
      {"close failing", open_good, [](FileFaults& f) { f.fail_close = true; },
       [](SavedFileTest& t) { t.link_->CloseFile(); }, 12},
      {"entry header at the end of the file", open_good, [](FileFaults&) {},
       [&](SavedFileTest& t) {
         // A position right at the end can be sought, so the failure is the read, code 1; the
         // offset -1 in the next case fails at the seek, code 20.
         t.link_->ReadEntryHeaderAt(static_cast<std::int32_t>(good.size()), &e);
       },
       1},
      {"entry header at a negative offset", open_good, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->ReadEntryHeaderAt(-1, &e); }, 20},
      {"entry header with a failing seek", open_good,
       [](FileFaults& f) { f.seeks_before_failure = 0; },
       [](SavedFileTest& t) { t.link_->ReadEntryHeaderAt(55, &e); }, 20},
      {"entry header by index with a failing seek", open_good,
       [](FileFaults& f) { f.seeks_before_failure = 0; },
       [](SavedFileTest& t) { t.link_->ReadEntryHeaderByIndex(1, &e); }, 20},
      {"entry header by an index past the table", open_good, [](FileFaults&) {},
       [](SavedFileTest& t) { t.link_->ReadEntryHeaderByIndex(kMaxDirEntries, &e); }, 20},
      {"entry header with a failing read", open_good, [](FileFaults& f) { f.read_budget = 3; },
       [](SavedFileTest& t) { t.link_->ReadEntryHeader(&e); }, 1},
      {"skip with a failing read", open_good, [](FileFaults& f) { f.read_budget = 1; },
       [](SavedFileTest& t) {
         // The fault is on for both calls; what counts is the code that stands after the second.
         t.link_->ReadEntryHeaderAt(55, &e);
         t.link_->SkipEntryData();
       },
       1},
      {"skip with a failing position", open_good, [](FileFaults& f) { f.fail_position = true; },
       [](SavedFileTest& t) {
         t.link_->ReadEntryHeaderAt(55, &e);
         t.link_->SkipEntryData();
       },
       20},
      {"end test with a failing size", open_good, [](FileFaults& f) { f.fail_size = true; },
       [](SavedFileTest& t) { t.link_->AtEndOfEntries(); }, 20},
      {"send an entry whose size word is cut", open_good, [](FileFaults& f) { f.read_budget = 1; },
       [](SavedFileTest& t) {
         t.link_->ReadEntryHeaderAt(55, &e);
         t.link_->SendEntry();
       },
       1},
      {"send an entry whose data is cut", open_good, [](FileFaults& f) { f.read_budget = 5; },
       [](SavedFileTest& t) {
         t.link_->ReadEntryHeaderAt(55, &e);
         t.link_->SendEntry();
       },
       1},
  };
  for (const auto& c : kCases) {
    // Neither an open file nor an error code of the previous case may reach this one.
    link_ = std::make_unique<Ti86Link>(0);
    faults() = FileFaults{};
    c.before(*this);
    // An ASSERT inside a lambda returns from the lambda alone, so the test has to ask whether the
    // preparation failed.
    if (HasFatalFailure()) return;
    // Budgets count from here.
    c.fault(faults());
    c.run(*this);
    EXPECT_EQ(link_->FileError, c.code) << c.what;
    faults() = FileFaults{};
    ExpectClosed(c.what);
  }
}

TEST_F(SavedFileTest, SendEntryDataKeepsAnEarlierFileError) {
  ASSERT_TRUE(Open(SavedFile(kThree)));
  DirEntry e;
  link_->ReadEntryHeaderAt(55, &e);
  // The failed read replaces the 99 with its own code; the earlier value does not survive.
  link_->FileError = 99;
  faults().read_budget = 0;
  link_->SendEntryData();
  EXPECT_EQ(link_->FileError, kFileReadFailed);
  EXPECT_EQ(link_->DataFile, kNoFile);
}

TEST_F(SavedFileTest, CloseFileWithNothingOpenIsNoError) {
  link_->FileError = 7;
  // Nothing to close is a success that clears the old 7, whereas FinishFile with nothing open
  // gives 20.
  link_->CloseFile();
  EXPECT_EQ(link_->FileError, kFileOk);
}

}  // namespace
}  // namespace calc_test
