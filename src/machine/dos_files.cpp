#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/replacement_file.h"

namespace machine {

// DOS keeps a handle's position itself and serves small reads from its
// buffers; a file that can seek does so here too. Without that, walking the
// entries of a saved file costs several system calls per entry.
struct DosFiles::ByteFile {
  static constexpr std::size_t kCacheBytes = 4096;

  int fd = -1;
  bool is_stdout = false;
  bool seekable = false;
  off_t position = 0;       // while seekable
  std::vector<char> cache;  // the file's bytes from cache_start
  off_t cache_start = 0;
  std::uint64_t cache_epoch = 0;  // valid while the files' epoch is the same
  // A file opened to write is new content for its name, put in place when
  // it is closed whole; a write that failed keeps it out.
  std::unique_ptr<ReplacementFile> replacement;
  bool failed = false;
  off_t failed_at = 0;  // where the first failed write began
};

struct DosFiles::TextFile {
  int fd = -1;
  char buffer[4096];
  std::size_t length = 0;
  std::size_t next = 0;
  bool at_end = false;   // end of file or Ctrl-Z seen
  bool skip_lf = false;  // the last line ended with CR: a LF right after belongs to it
};

DosFiles::DosFiles(std::string base_dir) : base_dir_(std::move(base_dir)) {}

DosFiles::~DosFiles() {
  for (auto& file : files_) {
    // What was never closed is never put in place.
    if (file && file->fd >= 0 && !file->is_stdout && !file->replacement) ::close(file->fd);
  }
  for (auto& text : texts_) {
    if (text && text->fd >= 0) ::close(text->fd);
  }
}

int DosFiles::open_count() const {
  int count = 0;
  for (const auto& file : files_) count += (file && !file->is_stdout) ? 1 : 0;
  for (const auto& text : texts_) count += text ? 1 : 0;
  return count;
}

std::string DosFiles::Resolve(std::string_view name) const {
  if (base_dir_.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  return base_dir_ + "/" + std::string(name);
}

namespace {

template <typename T>
int Store(std::vector<std::unique_ptr<T>>& table, std::unique_ptr<T> item) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) {
      table[i] = std::move(item);
      return static_cast<int>(i);
    }
  }
  table.push_back(std::move(item));
  return static_cast<int>(table.size() - 1);
}

}  // namespace

FileHandle DosFiles::Open(std::string_view name, FileMode mode) {
  if (name.empty()) return kNoFile;
  const std::string path = Resolve(name);
  auto file = std::make_unique<ByteFile>();
  if (mode == FileMode::kRead) {
    file->fd = OpenFileToRead(path);
  } else {
    file->replacement = std::make_unique<ReplacementFile>();
    if (file->replacement->Begin(path, mode == FileMode::kCreateNew)) {
      file->fd = file->replacement->fd();
    }
  }
  if (file->fd < 0) return kNoFile;
  file->seekable = ::lseek(file->fd, 0, SEEK_CUR) == 0;
  return Store(files_, std::move(file));
}

FileHandle DosFiles::StdOut() {
  auto file = std::make_unique<ByteFile>();
  file->fd = stdout_fd_;
  file->is_stdout = true;
  return Store(files_, std::move(file));
}

DosFiles::ByteFile* DosFiles::Find(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(file)].get();
}

bool DosFiles::Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  ByteFile* f = Find(file);
  if (f == nullptr || f->is_stdout) return false;
  auto* out = static_cast<char*>(buffer);
  if (!f->seekable) {
    while (*done < count) {
      const ssize_t got = ::read(f->fd, out + *done, count - *done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) break;
      *done += static_cast<std::uint32_t>(got);
    }
    return true;
  }
  while (*done < count) {
    if (f->cache_epoch != epoch_) f->cache.clear();
    const off_t cache_end = f->cache_start + static_cast<off_t>(f->cache.size());
    if (f->position >= f->cache_start && f->position < cache_end) {
      const auto take =
          static_cast<std::uint32_t>(std::min<off_t>(count - *done, cache_end - f->position));
      std::memcpy(out + *done, f->cache.data() + (f->position - f->cache_start), take);
      f->position += take;
      *done += take;
      continue;
    }
    // Large reads go straight into the caller's buffer.
    const std::uint32_t want = count - *done;
    const bool direct = want >= ByteFile::kCacheBytes;
    if (!direct) f->cache.resize(ByteFile::kCacheBytes);
    const ssize_t got = ::pread(f->fd, direct ? out + *done : f->cache.data(),
                                direct ? want : ByteFile::kCacheBytes, f->position);
    if (got < 0) {
      f->cache.clear();
      if (errno == EINTR) continue;
      return false;
    }
    if (direct) {
      if (got == 0) break;
      f->position += got;
      *done += static_cast<std::uint32_t>(got);
      continue;
    }
    f->cache.resize(static_cast<std::size_t>(got));
    f->cache_start = f->position;
    f->cache_epoch = epoch_;
    if (got == 0) break;
  }
  return true;
}

bool DosFiles::Write(FileHandle file, const void* buffer, std::uint32_t count,
                     std::uint32_t* done) {
  *done = 0;
  ByteFile* f = Find(file);
  if (f == nullptr) return false;
  const auto* in = static_cast<const char*>(buffer);
  if (f->is_stdout && f->fd < 0) {
    captured_stdout_.append(in, count);
    *done = count;
    return true;
  }
  if (!f->seekable) {
    while (*done < count) {
      const ssize_t put = ::write(f->fd, in + *done, count - *done);
      if (put < 0) {
        if (errno == EINTR) continue;
        // Nobody reads standard output any more: what the run does for its
        // files and the calculator goes on as if the bytes were taken.
        if (errno == EPIPE && f->is_stdout) {
          *done = count;
          return true;
        }
        f->failed = true;
        return false;
      }
      *done += static_cast<std::uint32_t>(put);
    }
    return true;
  }
  // Another handle may hold the same file's bytes.
  DropReadCaches();
  // As in DOS, writing nothing ends the file at the current position.
  if (count == 0) {
    if (::ftruncate(f->fd, f->position) != 0) {
      f->failed = true;
      return false;
    }
    // Cut back to before a write that failed, the file is whole again.
    if (f->failed && f->position <= f->failed_at) f->failed = false;
    return true;
  }
  while (*done < count) {
    const ssize_t put = ::pwrite(f->fd, in + *done, count - *done, f->position);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (!f->failed || f->position < f->failed_at) f->failed_at = f->position;
      f->failed = true;
      return false;
    }
    f->position += put;
    *done += static_cast<std::uint32_t>(put);
  }
  return true;
}

bool DosFiles::Seek(FileHandle file, std::uint32_t position) {
  ByteFile* f = Find(file);
  if (f == nullptr || f->is_stdout) return false;
  if (f->seekable) {
    f->position = static_cast<off_t>(position);
    return true;
  }
  return ::lseek(f->fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool DosFiles::Position(FileHandle file, std::uint32_t* position) {
  ByteFile* f = Find(file);
  if (f == nullptr || f->is_stdout) return false;
  const off_t at = f->seekable ? f->position : ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0 || at > static_cast<off_t>(UINT32_MAX)) return false;
  *position = static_cast<std::uint32_t>(at);
  return true;
}

bool DosFiles::Size(FileHandle file, std::uint32_t* size) {
  ByteFile* f = Find(file);
  if (f == nullptr || f->is_stdout) return false;
  struct stat st {};
  if (fstat(f->fd, &st) != 0 || st.st_size > static_cast<off_t>(UINT32_MAX)) return false;
  *size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

bool DosFiles::Close(FileHandle file) {
  ByteFile* f = Find(file);
  if (f == nullptr) return false;
  bool ok = true;
  if (f->replacement) {
    DropReadCaches();
    if (f->failed) {
      f->replacement->Discard();
      ok = false;
    } else {
      ok = f->replacement->Commit();
    }
  } else if (!f->is_stdout) {
    ok = ::close(f->fd) == 0;
  }
  files_[static_cast<std::size_t>(file)].reset();
  return ok;
}

bool DosFiles::Abandon(FileHandle file) {
  ByteFile* f = Find(file);
  if (f == nullptr) return false;
  if (f->replacement) {
    f->replacement->Discard();
  } else if (!f->is_stdout) {
    ::close(f->fd);
  }
  files_[static_cast<std::size_t>(file)].reset();
  return true;
}

FileKind DosFiles::KindOf(std::string_view name) const {
  if (name.empty()) return FileKind::kNone;
  return KindOfPath(Resolve(name));
}

bool DosFiles::Rename(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  DropReadCaches();
  return ::rename(Resolve(from).c_str(), Resolve(to).c_str()) == 0;
}

bool DosFiles::Erase(std::string_view name) {
  if (name.empty()) return false;
  DropReadCaches();
  return ::unlink(Resolve(name).c_str()) == 0;
}

std::vector<FoundFile> DosFiles::List() const {
  std::vector<FoundFile> found;
  DIR* dir = ::opendir(base_dir_.empty() ? "." : base_dir_.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    if (::stat(Resolve(entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    found.push_back(
        {entry->d_name, static_cast<std::uint32_t>(std::min<off_t>(info.st_size, 0xFFFFFFFF))});
  }
  ::closedir(dir);
  return found;
}

TextHandle DosFiles::TextOpen(std::string_view name) {
  if (name.empty()) return kNoText;
  const int fd = OpenFileToRead(Resolve(name));
  if (fd < 0) return kNoText;
  auto text = std::make_unique<TextFile>();
  text->fd = fd;
  return Store(texts_, std::move(text));
}

TextRead DosFiles::TextReadLine(TextHandle file, std::string* line) {
  line->clear();
  if (file < 0 || static_cast<std::size_t>(file) >= texts_.size() ||
      !texts_[static_cast<std::size_t>(file)]) {
    return TextRead::kError;
  }
  TextFile& t = *texts_[static_cast<std::size_t>(file)];
  bool any = false;
  for (;;) {
    if (t.at_end) return any ? TextRead::kLine : TextRead::kEnd;
    if (t.next == t.length) {
      const ssize_t got = ::read(t.fd, t.buffer, sizeof t.buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return TextRead::kError;
      }
      t.length = static_cast<std::size_t>(got);
      t.next = 0;
      if (got == 0) {
        t.at_end = true;
        continue;
      }
    }
    const char c = t.buffer[t.next++];
    if (t.skip_lf) {
      t.skip_lf = false;
      if (c == '\n') continue;
    }
    if (c == 0x1A) {
      t.at_end = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      t.skip_lf = c == '\r';
      return TextRead::kLine;
    }
    line->push_back(c);
    any = true;
  }
}

void DosFiles::TextClose(TextHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= texts_.size()) return;
  auto& text = texts_[static_cast<std::size_t>(file)];
  if (text) {
    ::close(text->fd);
    text.reset();
  }
}

}  // namespace machine
