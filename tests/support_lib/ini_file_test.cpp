#include "support/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/emulated_pc.h"
#include "support/temp_dir.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  IniFileTest() : pc_(Options(dir_)) { InstallMachine(&pc_); }
  ~IniFileTest() override { InstallMachine(nullptr); }

  static machine::PcOptions Options(const testing_support::TempDir& dir) {
    machine::PcOptions options;
    options.base_dir = dir.path();
    return options;
  }

  // The reader of test.ini holding these bytes.
  std::unique_ptr<IniFile> LoadBytes(const std::string& bytes, bool read_only = false) {
    dir_.Write("test.ini", bytes);
    return IniFile::Load(100, 10, "test.ini", read_only, false);
  }
  std::string FileBytes() const { return dir_.Read("test.ini"); }

  testing_support::TempDir dir_;
  machine::EmulatedPc pc_;
};

TEST_F(IniFileTest, ReadStringCleansTheValueInItsOrder) {
  static const struct {
    std::string line;
    std::string value;
  } kCases[] = {
      {"Port = LPT1 ; first port", "LPT1"},
      {"Port=", "D"},
      {"port=LPT1", "LPT1"},
      {"  PORT  =  LPT3  ", "LPT3"},
      {"Port=\"LPT2\"", "LPT2"},
      // The value ends in a quote only after the comment is cut: quotes stay.
      {"Port=\"LPT2\" ; note", "\"LPT2\""},
      {"Port=\"", "\""},
      {"Port=\"  \"", "D"},
      {"Port=a;b;c", "a;b"},
      {"Other=LPT1", "D"},
      {"Port", "D"},
      {";Port=LPT1", "D"},
  };
  for (const auto& c : kCases) {
    auto ini = LoadBytes("[Kavik-TI]\r\n" + c.line + "\r\n");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), c.value) << "line: " << c.line;
  }
}

TEST_F(IniFileTest, KeysAreFoundOnlyInTheFirstMatchingSection) {
  static const struct {
    std::string file;
    std::string value;
  } kCases[] = {
      {"[kavik-ti]\r\nPort=LPT1\r\n", "LPT1"},
      {"[Kavik-TI] ; mine\r\nPort=LPT1\r\n", "D"},
      {"[ Kavik-TI ]\r\nPort=LPT1\r\n", "D"},
      {"Port=LPT1\r\n[Kavik-TI]\r\n", "D"},
      {"[Kavik-TI]\r\nA=1\r\n[Host]\r\nPort=LPT1\r\n", "D"},
      {"[Kavik-TI]\r\nA=1\r\n[Host]\r\n[Kavik-TI]\r\nPort=LPT1\r\n", "D"},
      {"[Host]\r\nPort=COM1\r\n\r\n[Kavik-TI]\r\n\r\n; c\r\nPort=LPT2\r\n", "LPT2"},
  };
  for (const auto& c : kCases) {
    auto ini = LoadBytes(c.file);
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), c.value) << "file: " << c.file;
    EXPECT_EQ(ini->ReadString("Port", "[Kavik-TI]", "D").str(), c.value) << "file: " << c.file;
  }
}

TEST_F(IniFileTest, WriteStringPutsTheLineWhereItBelongsAndSavesAtOnce) {
  static const struct {
    const char* what;
    std::string before;
    std::string after;
  } kCases[] = {
      {"existing key: its spelling and blanks before = stay, value and comment go",
       "[Kavik-TI]\r\nPORT = LPT1 ; first port\r\nCalculator=86\r\n",
       "[Kavik-TI]\r\nPORT =COM2\r\nCalculator=86\r\n"},
      {"missing key: after the section's last non-blank line",
       "[Kavik-TI]\r\nCalculator=86\r\n\r\n[Host]\r\nLPT1=virtual\r\n",
       "[Kavik-TI]\r\nCalculator=86\r\nPort=COM2\r\n\r\n[Host]\r\nLPT1=virtual\r\n"},
      {"missing key in an empty section: right after its header", "[Kavik-TI]\r\n\r\n[Host]\r\n",
       "[Kavik-TI]\r\nPort=COM2\r\n\r\n[Host]\r\n"},
      {"missing section: blank line, header and key at the end", "[Host]\r\nLPT1=virtual\r\n",
       "[Host]\r\nLPT1=virtual\r\n\r\n[Kavik-TI]\r\nPort=COM2\r\n"},
      {"last section: after its trailing empty line",
       "[Host]\r\nA=1\r\n[Kavik-TI]\r\nCalculator=86\r\n\r\n",
       "[Host]\r\nA=1\r\n[Kavik-TI]\r\nCalculator=86\r\n\r\nPort=COM2\r\n"},
  };
  for (const auto& c : kCases) {
    auto ini = LoadBytes(c.before);
    ASSERT_NE(ini, nullptr);
    EXPECT_TRUE(ini->WriteString("Port", "Kavik-TI", "COM2")) << c.what;
    EXPECT_EQ(FileBytes(), c.after) << c.what;
    EXPECT_FALSE(ini->Dirty) << c.what;
  }
}

TEST_F(IniFileTest, RewriteOfOneValueLeavesEveryOtherByte) {
  const std::string before =
      "; kavik-ti settings\r\n"
      "[Kavik-TI]\r\n"
      "Port=LPT1\r\n"
      "Calculator = TI-86 ; the one I own\r\n"
      "\r\n"
      "[Host]\r\n"
      "LPT1=virtual\r\n"
      "VirtualPace=instant\r\n";
  auto ini = LoadBytes(before);
  ASSERT_NE(ini, nullptr);
  ASSERT_TRUE(ini->WriteString("Port", "Kavik-TI", "COM1"));
  std::string expected = before;
  expected.replace(expected.find("Port=LPT1"), 9, "Port=COM1");
  EXPECT_EQ(FileBytes(), expected);
}

TEST_F(IniFileTest, LinesEndAtCrCrLfOrLoneLfAndCtrlZEndsTheFile) {
  static const struct {
    const char* what;
    std::string file;
    int lines;
  } kCases[] = {
      {"CR", "[A]\rk=1\rj=2", 3},
      {"CR LF", "[A]\r\nk=1\r\nj=2\r\n", 3},
      {"lone LF", "[A]\nk=1\nj=2\n", 3},
      {"CR LF then LF: an empty line", "[A]\r\n\nk=1\r\nj=2", 4},
      {"CR CR LF: an empty line", "[A]\r\r\nk=1\r\nj=2", 4},
      {"Ctrl-Z", "[A]\r\nk=1\r\n\x1Aj=2\r\n", 2},
  };
  for (const auto& c : kCases) {
    auto ini = LoadBytes(c.file);
    ASSERT_NE(ini, nullptr) << c.what;
    EXPECT_EQ(ini->Count(), c.lines) << c.what;
    EXPECT_EQ(ini->ReadString("k", "A", "D").str(), "1") << c.what;
    EXPECT_EQ(ini->ReadString("j", "A", "D").str(), c.lines == 2 ? "D" : "2") << c.what;
  }
}

TEST_F(IniFileTest, SaveKeepsEveryUnchangedLineAsWrittenAndWritesTheChangedOneTrimmedWithCrLf) {
  auto ini = LoadBytes("  [Kavik-TI]\n\tPort=LPT1  \nCalculator=86\x1A junk");
  ASSERT_NE(ini, nullptr);
  ASSERT_TRUE(ini->WriteString("Port", "Kavik-TI", "LPT2"));
  EXPECT_EQ(FileBytes(), "  [Kavik-TI]\nPort=LPT2\r\nCalculator=86\x1A junk");
  // A key added after a last line without an end gives that line one.
  ASSERT_TRUE(ini->WriteString("Cable", "Kavik-TI", "black"));
  EXPECT_EQ(FileBytes(), "  [Kavik-TI]\nPort=LPT2\r\nCalculator=86\r\nCable=black\r\n\x1A junk");
}

TEST_F(IniFileTest, LongLineIsReadInItsFirst255CharactersAndRewrittenWhole) {
  const std::string note = "; " + std::string(400, 'n') + "\r\n";
  auto ini = LoadBytes("[A]\r\nk=" + std::string(300, 'x') + "\r\n" + note + "j=2\r\n");
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->ReadString("k", "A", "D").str(), std::string(253, 'x'));
  EXPECT_EQ(ini->ReadString("j", "A", "D").str(), "2");
  ASSERT_TRUE(ini->WriteString("j", "A", "3"));
  EXPECT_EQ(FileBytes(), "[A]\r\nk=" + std::string(300, 'x') + "\r\n" + note + "j=3\r\n");
}

TEST_F(IniFileTest, ReadOnlyKeepsNoCommentsOrBlanksAndRefusesWrites) {
  const std::string before = "; note\r\n[Kavik-TI]\r\n\r\nPort=LPT1\r\n  ; more\r\n";
  auto ini = LoadBytes(before, /*read_only=*/true);
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->Count(), 2);
  EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), "LPT1");
  EXPECT_FALSE(ini->WriteString("Port", "Kavik-TI", "COM1"));
  EXPECT_FALSE(ini->WriteString("Calculator", "Kavik-TI", "86"));
  EXPECT_FALSE(ini->AddKey("Calculator", "Other", "86"));
  ini->Save();
  ini.reset();
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(IniFileTest, MissingFileCollectsChangesUntilAnExplicitSave) {
  EXPECT_EQ(IniFile::Load(100, 10, "none.ini", false, /*allow_missing=*/false), nullptr);

  auto ini = IniFile::Load(100, 10, "none.ini", false, /*allow_missing=*/true);
  ASSERT_NE(ini, nullptr);
  EXPECT_TRUE(ini->Dirty);
  EXPECT_FALSE(ini->AutoSave);
  EXPECT_FALSE(ini->Loaded);
  EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), "D");
  EXPECT_TRUE(ini->WriteString("Port", "Kavik-TI", "LPT1"));
  EXPECT_FALSE(dir_.Exists("none.ini"));
  ini->Save();
  EXPECT_FALSE(ini->Dirty);
  // A new file begins with its first section, no blank line before it.
  EXPECT_EQ(dir_.Read("none.ini"), "[Kavik-TI]\r\nPort=LPT1\r\n");
}

TEST_F(IniFileTest, DestructorSavesOnlyALoadedDirtyReader) {
  auto missing = IniFile::Load(100, 10, "none.ini", false, true);
  missing->WriteString("Port", "Kavik-TI", "LPT1");
  missing.reset();
  EXPECT_FALSE(dir_.Exists("none.ini"));

  auto ini = LoadBytes("[Kavik-TI]\r\nPort=LPT1\r\n");
  ini->AutoSave = false;
  ASSERT_TRUE(ini->WriteString("Port", "Kavik-TI", "LPT3"));
  EXPECT_TRUE(ini->Dirty);
  EXPECT_EQ(FileBytes(), "[Kavik-TI]\r\nPort=LPT1\r\n");
  ini.reset();
  EXPECT_EQ(FileBytes(), "[Kavik-TI]\r\nPort=LPT3\r\n");
}

TEST_F(IniFileTest, FailedSaveLeavesDirtySet) {
  auto ini = IniFile::Load(100, 10, "no-such-dir/x.ini", false, true);
  ASSERT_NE(ini, nullptr);
  ini->WriteString("Port", "Kavik-TI", "LPT1");
  ini->Save();
  EXPECT_TRUE(ini->Dirty);

  // A loaded reader whose automatic save fails keeps its change marked too.
  auto loaded = LoadBytes("[Kavik-TI]\r\nPort=LPT1\r\n");
  loaded->FileName = "no-such-dir/x.ini";
  EXPECT_TRUE(loaded->WriteString("Port", "Kavik-TI", "LPT2"));
  EXPECT_TRUE(loaded->Dirty);
  loaded->Dirty = false;  // nothing to save when it goes
}

TEST_F(IniFileTest, FileThatCannotBeReadToItsEndGivesNoReader) {
  std::filesystem::create_directory(dir_.PathOf("kavik-ti.ini"));
  EXPECT_EQ(IniFile::Load(100, 10, "kavik-ti.ini", false, /*allow_missing=*/true), nullptr);

  // More lines than a collection that may not grow can hold.
  dir_.Write("three.ini", "a\r\nb\r\nc\r\n");
  EXPECT_EQ(IniFile::Load(2, 0, "three.ini", false, true), nullptr);
  EXPECT_NE(IniFile::Load(3, 0, "three.ini", false, true), nullptr);
}

TEST_F(IniFileTest, UnreadableStandInChangesInMemoryButNeverSaves) {
  const std::string before = "[Kavik-TI]\r\nPort=LPT2\r\n";
  dir_.Write("test.ini", before);
  auto ini = IniFile::Unreadable(100, 10, "test.ini");
  EXPECT_EQ(ini->Count(), 0);
  EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), "D");
  EXPECT_TRUE(ini->WriteString("Port", "Kavik-TI", "COM1"));
  EXPECT_EQ(ini->ReadString("Port", "Kavik-TI", "D").str(), "COM1");
  ini->Save();
  EXPECT_TRUE(ini->Dirty);
  ini.reset();
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(IniFileTest, AddKeyWithEmptyKeyAddsOnlyTheSection) {
  const std::string before = "[Host]\r\nA=1\r\n";
  auto ini = LoadBytes(before);
  EXPECT_TRUE(ini->AddKey("", "Kavik-TI", "x"));
  EXPECT_EQ(ini->Count(), 4);
  EXPECT_EQ(ini->At(3)->View(), "[Kavik-TI]");
  EXPECT_FALSE(ini->Dirty);
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
