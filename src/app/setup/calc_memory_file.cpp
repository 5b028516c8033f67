#include "app/setup/calc_memory_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/host/run/file_lock.h"
#include "machine/replacement_file.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace app {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The whole file through the descriptor that holds it; false on a read error.
bool ReadAll(int fd, std::int64_t size, std::vector<std::uint8_t>* bytes) {
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got =
        ::pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;  // cut short meanwhile: the decoder says it is no group file
    done += static_cast<std::size_t>(got);
  }
  bytes->resize(done);
  return true;
}

}  // namespace

std::unique_ptr<CalcMemoryFile> CalcMemoryFile::Take(const std::string& path, vcalc::Memory* memory,
                                                     std::string* error) {
  const std::string what = "the virtual TI-86's memory file " + path;
  struct stat named {};
  const bool existed = ::stat(path.c_str(), &named) == 0;
  // Refused before it is opened: opening a FIFO or a device can wait or act.
  if (existed && !S_ISREG(named.st_mode)) {
    *error = what + " is " + std::string(FileKindText(machine::KindOfPath(path))) +
             ", not a memory file";
    return nullptr;
  }
  const int fd = machine::LockFile(path, kMemoryLockWaitMs);
  if (fd < 0) {
    if (errno == EWOULDBLOCK) {
      *error = what +
               " is held by another program (another run on the same virtual calculator); try "
               "again when it has ended";
    } else if (errno == EINVAL) {
      *error = what + " is not a regular file, not a memory file";
    } else {
      *error = std::string(existed ? "cannot open " : "cannot create ") + what + ": " +
               std::strerror(errno);
    }
    return nullptr;
  }
  auto file = std::make_unique<CalcMemoryFile>(path, fd);
  struct stat held {};
  if (::fstat(fd, &held) != 0) {
    *error = "cannot read " + what + ": " + std::strerror(errno);
    return nullptr;
  }
  if (held.st_size > kMaxMemoryFileBytes) {
    *error = what + " is larger than a TI-86's memory can be (" + std::to_string(held.st_size) +
             " bytes, at most " + std::to_string(kMaxMemoryFileBytes) +
             "); move it away to start again from the demo memory";
    return nullptr;
  }
  // Saving writes a new file beside it and renames it over the old one.
  const std::string folder = FolderOf(path);
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) {
    *error = "cannot write " + what + ": " + std::strerror(errno);
    return nullptr;
  }
  vcalc::Memory loaded = vcalc::DemoMemory();
  if (held.st_size == 0) {
    // Made just now by the lock, or left empty: it holds no memory yet.
    if (!file->Save(loaded, error)) {
      if (existed) return nullptr;
      *error = "cannot create " + what + ": " + std::strerror(errno);
      ::unlink(path.c_str());
      return nullptr;
    }
  } else {
    std::vector<std::uint8_t> bytes;
    if (!ReadAll(fd, held.st_size, &bytes)) {
      *error = "cannot load the virtual TI-86's memory from " + path + ": " + std::strerror(errno) +
               "; move it away to start again from the demo memory";
      return nullptr;
    }
    if (!vcalc::DecodeGroupFile(bytes, &loaded)) {
      *error = "cannot load the virtual TI-86's memory from " + path +
               ": not a valid TI-86 group file; move it away to start again from the demo memory";
      return nullptr;
    }
  }
  *memory = std::move(loaded);
  memory->clear_changed();
  return file;
}

bool CalcMemoryFile::Save(const vcalc::Memory& memory, std::string* error) {
  int new_lock = -1;
  // The new file is held before it takes the name, so no other process finds
  // it free in between.
  const bool saved = vcalc::SaveMemory(path_, memory, [&new_lock](int fd) {
    new_lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return new_lock >= 0 && ::flock(new_lock, LOCK_EX | LOCK_NB) == 0;
  });
  const int saved_errno = errno;
  if (!saved) {
    if (new_lock >= 0) ::close(new_lock);
    *error =
        "cannot save the virtual TI-86's memory to " + path_ + ": " + std::strerror(saved_errno);
    errno = saved_errno;
    return false;
  }
  ::close(lock_fd_);
  lock_fd_ = new_lock;
  return true;
}

CalcMemoryFile::~CalcMemoryFile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace app
