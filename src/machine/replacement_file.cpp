#include "machine/replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace machine {
namespace {

// Temporary names beside the target: ".tmp", ".tmp1" ... ".tmp9".
constexpr int kTemporaryNames = 10;
// More links than this in a row is a loop, as the kernel counts.
constexpr int kMaxLinks = 40;
// The bytes compared to tell a temporary of the same kind of file.
constexpr std::size_t kSignatureBytes = 8;

// Room for ".tmp9" in a name of NAME_MAX bytes.
constexpr std::size_t kLongestStem = 255 - 5;

std::string TemporaryName(const std::string& target, int n) {
  // A name as long as the host allows keeps its start: the temporary must be
  // a name the host allows too.
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string stem =
      target.size() - base > kLongestStem ? target.substr(0, base + kLongestStem) : target;
  return stem + ".tmp" + (n == 0 ? std::string() : std::to_string(n));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kFile;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

void SyncFolder(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool ReadExactly(int fd, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The new name for from: no file there yet, when only_new.
bool PutInPlace(const std::string& from, const std::string& to, bool only_new) {
  if (!only_new) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails as well when taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kNone : FileKind::kOther;
  }
  return KindOfMode(info.st_mode);
}

int OpenFileToRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(at.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return at;
    std::string link(buffer.data(), static_cast<std::size_t>(length));
    if (link.front() != '/') link = FolderOf(at) + "/" + link;
    at = link;
  }
  return at;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Begin(const std::string& path, bool only_new) {
  Discard();
  only_new_ = only_new;
  kind_ = FileKind::kNone;
  target_ = FollowLinks(path);
  struct stat info {};
  const bool there = ::stat(target_.c_str(), &info) == 0;
  if (there) {
    kind_ = KindOfMode(info.st_mode);
    if (only_new) {
      errno = EEXIST;
      return false;
    }
    if (kind_ != FileKind::kFile) {
      errno = kind_ == FileKind::kDirectory ? EISDIR : EINVAL;
      return false;
    }
    // A file one may not write is not replaced either.
    if (::access(target_.c_str(), W_OK) != 0) return false;
  }
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string name = TemporaryName(target_, n);
    // Private until it is whole; then it takes the mode of the file it replaces.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          there ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if ((there && ::fchmod(fd, info.st_mode & 07777) != 0) || ::flock(fd, LOCK_EX) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return false;
    }
    fd_ = fd;
    temporary_ = name;
    return true;
  }
  errno = EEXIST;
  return false;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  char signature[kSignatureBytes];
  struct stat info {};
  std::size_t signature_length = 0;
  if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
    signature_length =
        std::min<std::size_t>(kSignatureBytes, static_cast<std::size_t>(info.st_size));
    if (!ReadExactly(fd_, signature, signature_length)) signature_length = 0;
  }
  // On disk before the rename, so a crash leaves the old file or the new one.
  if (::fsync(fd_) != 0 || !PutInPlace(temporary_, target_, only_new_)) {
    const int error = errno;
    Discard();
    errno = error;
    return false;
  }
  SyncFolder(target_);
  // The lock goes with the descriptor; the name is the target's now.
  const int closing = fd_;
  fd_ = -1;
  const bool closed = ::close(closing) == 0;
  if (signature_length > 1) {
    RemoveStaleTemporaries(target_, std::string_view(signature, signature_length), temporary_);
  }
  temporary_.clear();
  return closed;
}

void ReplacementFile::Discard() {
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  ::close(fd_);
  fd_ = -1;
  temporary_.clear();
}

void RemoveStaleTemporaries(const std::string& path, std::string_view signature,
                            const std::string& except) {
  if (signature.empty() || signature.size() > kSignatureBytes) return;
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string name = TemporaryName(path, n);
    if (name == except) continue;
    struct stat seen {};
    if (::lstat(name.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
      continue;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    char head[kSignatureBytes];
    // A run that still writes it holds its lock.
    const bool stale = ::fstat(fd, &opened) == 0 && opened.st_ino == seen.st_ino &&
                       opened.st_dev == seen.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ReadExactly(fd, head, signature.size()) &&
                       std::string_view(head, signature.size()) == signature;
    struct stat now {};
    if (stale && ::lstat(name.c_str(), &now) == 0 && now.st_ino == seen.st_ino &&
        now.st_dev == seen.st_dev) {
      ::unlink(name.c_str());
    }
    ::close(fd);
  }
}

}  // namespace machine
