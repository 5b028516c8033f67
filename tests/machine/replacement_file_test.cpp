/*
 * Checks that a file's new content is written beside it and takes its name only on commit, so that
 * a dropped write leaves the old file whole. Each round goes through Begin, writes to fd() and
 * then Commit or Discard, after which the same object can begin again. The DOS file services are
 * held to the same promise, with Close and Abandon as the two endings.
 */
#include "machine/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "machine/dos_files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A short write counts as a failure too, so a test never goes on with part of its content.
bool WriteAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(ReplacementFile, TargetTakesTheNewContentOnlyWhenCommitted) {
  TempDir dir;
  dir.Write("f", "old");
  machine::ReplacementFile file;
  ASSERT_TRUE(file.Begin(dir.PathOf("f"), false));
  ASSERT_TRUE(WriteAll(file.fd(), "new"));
  EXPECT_EQ(dir.Read("f"), "old");
  EXPECT_EQ(dir.Beside("f"), std::vector<std::string>{"f.tmp"});
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(dir.Read("f"), "new");
  EXPECT_EQ(dir.Beside("f"), std::vector<std::string>{});

  ASSERT_TRUE(file.Begin(dir.PathOf("f"), false));
  ASSERT_TRUE(WriteAll(file.fd(), "dropped"));
  file.Discard();
  EXPECT_EQ(dir.Read("f"), "new");
  EXPECT_EQ(dir.Beside("f"), std::vector<std::string>{});

  // Only new: refused where anything has the name, made where nothing does.
  EXPECT_FALSE(file.Begin(dir.PathOf("f"), true));
  ASSERT_TRUE(file.Begin(dir.PathOf("g"), true));
  ASSERT_TRUE(WriteAll(file.fd(), "g"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(dir.Read("g"), "g");
}

TEST(ReplacementFile, NameAsLongAsTheHostAllowsIsWrittenWhole) {
  TempDir dir;
  // 251 + 4 = 255 bytes, the usual limit for one name on Linux file systems. Adding ".tmp" to it
  // would make 259, so the temporary file needs a shorter name here.
  const std::string name = std::string(251, 'n') + ".86g";
  dir.Write(name, "old");
  machine::ReplacementFile file;
  ASSERT_TRUE(file.Begin(dir.PathOf(name), false)) << std::strerror(errno);
  ASSERT_TRUE(WriteAll(file.fd(), "new"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(dir.Read(name), "new");

  // Through the DOS file services too.
  machine::DosFiles files(dir.path());
  const FileHandle handle = files.Open(name, FileMode::kCreate);
  ASSERT_NE(handle, kNoFile);
  std::uint32_t done = 0;
  ASSERT_TRUE(files.Write(handle, "again", 5, &done));
  ASSERT_TRUE(files.Close(handle));
  EXPECT_EQ(dir.Read(name), "again");
}

TEST(ReplacementFile, LinkIsFollowedAndItsFileKeepsItsMode) {
  TempDir dir;
  dir.Write("real", "old");
  // An unusual mode, which a newly created file would hardly get by default.
  ASSERT_EQ(::chmod(dir.PathOf("real").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("real", dir.PathOf("link").c_str()), 0);
  ASSERT_EQ(::symlink("link", dir.PathOf("link2").c_str()), 0);
  machine::ReplacementFile file;
  // Two links deep: link2 leads to link and that to real, so following a single link would replace
  // link.
  ASSERT_TRUE(file.Begin(dir.PathOf("link2"), false));
  ASSERT_TRUE(WriteAll(file.fd(), "new"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(dir.Read("real"), "new");
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and hide that a plain file had
  // taken its place.
  ASSERT_EQ(::lstat(dir.PathOf("link2").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(dir.PathOf("real").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(ReplacementFile, AbandonedFileLeavesTheEarlierOneAndEachNameSaysWhatItIs) {
  TempDir dir;
  dir.Write("f", "old");
  machine::DosFiles files(dir.path());
  const FileHandle handle = files.Open("f", FileMode::kCreate);
  ASSERT_NE(handle, kNoFile);
  std::uint32_t done = 0;
  ASSERT_TRUE(files.Write(handle, "abc", 3, &done));
  EXPECT_TRUE(files.Abandon(handle));
  EXPECT_EQ(dir.Read("f"), "old");
  EXPECT_EQ(dir.Beside("f"), std::vector<std::string>{});
  EXPECT_EQ(files.KindOf("f"), FileKind::kFile);
  EXPECT_EQ(files.KindOf("none"), FileKind::kNone);
  EXPECT_EQ(files.KindOf("."), FileKind::kDirectory);
}

}  // namespace
