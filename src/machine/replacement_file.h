// Files written whole or not at all, on the host: the new content goes to a
// temporary file beside the target, made with O_EXCL and O_NOFOLLOW so that
// nothing planted under that name is followed or written over, and is
// renamed over the target only once it is synced. Every file the programs
// write goes through here: the DOS file services and the virtual TI-86's
// memory file.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_kind.h"

namespace machine {

// What path names, symbolic links followed.
FileKind KindOfPath(const std::string& path);

// Opens a regular file to read without waiting (a FIFO would wait for a
// writer): a device, FIFO or folder is refused (-1, errno EINVAL).
int OpenFileToRead(const std::string& path);

// path with its symbolic links followed to the file they end at (which need
// not exist yet); path itself when it is no link.
std::string FollowLinks(const std::string& path);

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // discards a file not committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Starts new content for path. A target that is there must be a regular
  // file (kind() says what it was otherwise); only_new: it must not be there
  // at all. False with errno set, nothing made.
  bool Begin(const std::string& path, bool only_new);
  int fd() const { return fd_; }
  // What stood at the target when Begin refused it.
  FileKind kind() const { return kind_; }
  const std::string& temporary() const { return temporary_; }

  // Synced, then renamed over the target (a link's file, its mode kept);
  // temporaries an earlier run left of the same target are cleared. False
  // with errno set: the target as it was, the temporary gone.
  bool Commit();
  // Closes and removes the temporary; the target stays as it was.
  void Discard();

 private:
  int fd_ = -1;
  bool only_new_ = false;
  FileKind kind_ = FileKind::kNone;
  std::string target_;
  std::string temporary_;
};

// Removes what a run killed without its last words left beside path: names
// of the temporaries' pattern that hold a regular file (no link) of this
// user, beginning with signature, that no run holds. except is never touched.
void RemoveStaleTemporaries(const std::string& path, std::string_view signature,
                            const std::string& except = {});

}  // namespace machine
