// Saved files: Ti86Link::OpenFile (checksum pass and entry index) and
// Ti86Link::FinishFile (length field and checksum pass) on the two sizes that
// matter, each next to reading the same file once with cat, in wall time.
//  - standard_1024: the standard form, 1024 entries (as many as FileDir holds)
//    of 47-byte strings, 61 KB of data;
//  - extended_50MB: the extended form, 800 entries of 65535 bytes (an entry
//    holds at most 65535, and FileDir 1024 entries), 50 MB of data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "calc/ti86_link.h"
#include "machine/emulated_pc.h"
#include "platform/dos.h"
#include "port/link_port.h"
#include "vcalc/memory.h"

extern char** environ;

namespace {

enum class Layout { kStandard1024, kExtended50Mb };

constexpr std::size_t kSignatureAndComment = 53;

struct SavedFile {
  std::string name;
  std::string image;  // the whole file as it must end up
  bool standard = false;
  int entries = 0;
};

std::vector<vcalc::Variable> Variables(Layout layout) {
  std::vector<vcalc::Variable> vars;
  char name[9];
  if (layout == Layout::kStandard1024) {
    for (int i = 0; i < kMaxDirEntries; ++i) {
      std::snprintf(name, sizeof name, "S%04d", i);
      vars.push_back(bench::PatternVariable(name, vcalc::kTypeString, 47));
    }
  } else {
    for (int i = 0; i < 800; ++i) {
      std::snprintf(name, sizeof name, "P%03d", i);
      vars.push_back(bench::PatternVariable(name, vcalc::kTypeProgram, vcalc::kMaxDataBytes));
    }
  }
  return vars;
}

// The two files, written once into one scratch directory for the whole run.
class Files {
 public:
  static Files& Get() {
    static Files files;
    return files;
  }
  const bench::ScratchDir& dir() const { return dir_; }
  const SavedFile& Of(Layout layout) const {
    return layout == Layout::kStandard1024 ? standard_ : extended_;
  }
  bool ok() const { return ok_; }

 private:
  Files() {
    ok_ = dir_.ok() && Make(Layout::kStandard1024, "standard.86g", &standard_) &&
          Make(Layout::kExtended50Mb, "extended.86g", &extended_);
  }
  bool Make(Layout layout, const char* name, SavedFile* file) {
    const std::vector<vcalc::Variable> vars = Variables(layout);
    file->name = name;
    file->standard = layout == Layout::kStandard1024;
    file->entries = static_cast<int>(vars.size());
    file->image = bench::SavedFileImage(vars, file->standard);
    return dir_.Write(name, file->image);
  }

  bench::ScratchDir dir_;
  SavedFile standard_;
  SavedFile extended_;
  bool ok_ = false;
};

// A calculator object on a machine whose current directory holds the files;
// no cable is needed for saved files.
class FileRig {
 public:
  FileRig() : pc_(Options()) {
    InstallMachine(&pc_);
    LinkPortStart();
    link_ = std::make_unique<Ti86Link>(0);
  }
  ~FileRig() {
    link_.reset();
    FreeTransferBuffer();
    InstallMachine(nullptr);
  }
  FileRig(const FileRig&) = delete;
  FileRig& operator=(const FileRig&) = delete;

  Ti86Link& link() { return *link_; }

 private:
  static machine::PcOptions Options() {
    machine::PcOptions options;
    options.base_dir = Files::Get().dir().path();
    return options;
  }

  machine::EmulatedPc pc_;
  std::unique_ptr<Ti86Link> link_;
};

// The yardstick: one `cat file > /dev/null`, the start of the process
// included; its wall time in ns, or -1 when it failed.
std::int64_t CatNs(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  std::string path_copy = path;
  char* argv[] = {cat, path_copy.data(), nullptr};
  const std::int64_t start_ns = bench::MonotonicNs();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return bench::MonotonicNs() - start_ns;
}

// Every timed operation is followed by one cat of the same file, so that both
// see the same load on the machine; the ratio is of the two sums.
class CatComparison {
 public:
  explicit CatComparison(benchmark::State& state) : state_(state) {}

  // Records one timed operation, then runs cat; false when cat failed.
  bool Add(std::int64_t operation_ns, const std::string& path) {
    state_.SetIterationTime(static_cast<double>(operation_ns) / 1e9);
    operation_ns_ += operation_ns;
    const std::int64_t cat_ns = CatNs(path);
    if (cat_ns < 0) return false;
    cat_ns_ += cat_ns;
    return true;
  }

  void Report(const SavedFile& file) {
    const auto runs = static_cast<double>(state_.iterations());
    state_.SetBytesProcessed(state_.iterations() * static_cast<std::int64_t>(file.image.size()));
    state_.counters["file_bytes"] = static_cast<double>(file.image.size());
    state_.counters["entries"] = file.entries;
    if (runs == 0 || cat_ns_ == 0) return;
    state_.counters["cat_ms"] = static_cast<double>(cat_ns_) / runs / 1e6;
    state_.counters["ratio_to_cat"] =
        static_cast<double>(operation_ns_) / static_cast<double>(cat_ns_);
  }

 private:
  benchmark::State& state_;
  std::int64_t operation_ns_ = 0;
  std::int64_t cat_ns_ = 0;
};

void BM_OpenFile(benchmark::State& state, Layout layout) {
  if (!Files::Get().ok()) {
    state.SkipWithError("the saved files could not be written");
    return;
  }
  const SavedFile& file = Files::Get().Of(layout);
  const std::string path = Files::Get().dir().PathOf(file.name);
  FileRig rig;
  Ti86Link& link = rig.link();
  CatComparison cat(state);
  for (auto _ : state) {
    const std::int64_t start_ns = bench::MonotonicNs();
    link.OpenFile(file.name);
    const std::int64_t took_ns = bench::MonotonicNs() - start_ns;
    const bool opened = link.FileError == 0 && link.FileDirLast == file.entries - 1 &&
                        link.FormatFlag == (file.standard ? 1 : 0);
    link.CloseFile();
    if (!opened) {
      state.SkipWithError("OpenFile did not index the file");
      break;
    }
    if (!cat.Add(took_ns, path)) {
      state.SkipWithError("cat failed");
      break;
    }
  }
  cat.Report(file);
}
BENCHMARK_CAPTURE(BM_OpenFile, standard_1024, Layout::kStandard1024)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_OpenFile, extended_50MB, Layout::kExtended50Mb)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Before each FinishFile the file is written as the receive leaves it
// (signature, comment, zero length field, the entries), untimed.
void BM_FinishFile(benchmark::State& state, Layout layout) {
  if (!Files::Get().ok()) {
    state.SkipWithError("the saved files could not be written");
    return;
  }
  const SavedFile& file = Files::Get().Of(layout);
  const std::string written_name = "finish-" + file.name;
  const std::string path = Files::Get().dir().PathOf(written_name);
  const std::size_t width = file.standard ? 2 : 4;
  const std::string_view entries =
      std::string_view(file.image)
          .substr(kSignatureAndComment + width,
                  file.image.size() - kSignatureAndComment - width - 2);
  FileRig rig;
  Ti86Link& link = rig.link();
  link.Comment = "Kavik-TI : TI calculator saved file      .";
  CatComparison cat(state);
  bool checked = false;
  for (auto _ : state) {
    link.FormatFlag = file.standard ? 1 : 0;
    // Each pass writes a new file, as a first receive does: replacing an
    // earlier file would add the file system's freeing of the old blocks at
    // the rename, which is not FinishFile's work.
    std::remove(path.c_str());
    link.CreateFile(written_name);
    std::uint32_t done = 0;
    const bool prepared = link.FileError == 0 &&
                          FileWrite(link.DataFile, entries.data(),
                                    static_cast<std::uint32_t>(entries.size()), &done) &&
                          done == entries.size();
    // A receive of this much takes hours, and the system has long written its
    // data back by the end; only what FinishFile adds is left to make lasting.
    ::sync();
    const std::int64_t start_ns = bench::MonotonicNs();
    link.FinishFile();
    const std::int64_t took_ns = bench::MonotonicNs() - start_ns;
    if (!prepared || link.FileError != 0) {
      state.SkipWithError("FinishFile failed");
      break;
    }
    if (!checked) {
      checked = true;
      if (Files::Get().dir().Read(written_name) != file.image) {
        state.SkipWithError("FinishFile wrote another file than expected");
        break;
      }
    }
    if (!cat.Add(took_ns, path)) {
      state.SkipWithError("cat failed");
      break;
    }
  }
  cat.Report(file);
}
BENCHMARK_CAPTURE(BM_FinishFile, standard_1024, Layout::kStandard1024)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// Each run rewrites 50 MB untimed; a fixed count keeps the disk traffic down.
BENCHMARK_CAPTURE(BM_FinishFile, extended_50MB, Layout::kExtended50Mb)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
