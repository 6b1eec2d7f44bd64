#include <gtest/gtest.h>

#include "linux/CodePages.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#endif

namespace sonarix {
namespace {

#if defined(__linux__)

namespace fs = std::filesystem;

constexpr std::size_t kPages = 64;

std::size_t pageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Maps a file of known bytes read-only, written out and on the disk (clean
// pages, as a library's are), and touches every page.
class FileMapping {
 public:
  explicit FileMapping(const fs::path& folder)
      : path_(folder /
              ("code-pages-" + std::to_string(getpid()) + "-" + std::to_string(++made_) + ".bin")) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<unsigned char> bytes(kPages * pageSize());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>(i * 7 + i / pageSize());
    // A page at a time: a larger write may put the file into larger blocks of the
    // page cache, which the kernel must split before it can give their pages back,
    // and which it may fail to.
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size(); at += pageSize())
      written = write(fd, bytes.data() + at, pageSize()) == static_cast<ssize_t>(pageSize());
    written = written && fsync(fd) == 0;
    void* map = written ? mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) return;
    data_ = static_cast<const unsigned char*>(map);
    expected_ = std::move(bytes);
    touchAll();
  }

  ~FileMapping() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), kPages * pageSize());
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool isMapped() const { return data_ != nullptr; }
  void* begin() const { return const_cast<unsigned char*>(data_); }

  unsigned touchAll() const {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kPages; ++i)
      sum += *static_cast<const volatile unsigned char*>(data_ + i * pageSize());
    return sum;
  }

  std::size_t residentPages() const {
    std::vector<unsigned char> resident(kPages);
    if (mincore(begin(), kPages * pageSize(), resident.data()) != 0) return 0;
    std::size_t count = 0;
    for (const unsigned char page : resident) count += page & 1;
    return count;
  }

  bool holdsExpectedBytes() const {
    for (std::size_t i = 0; i < expected_.size(); ++i)
      if (data_[i] != expected_[i]) return false;
    return true;
  }

 private:
  static inline int made_ = 0;
  fs::path path_;
  const unsigned char* data_ = nullptr;
  std::vector<unsigned char> expected_;
};

// Finds a folder whose file system gives a clean page back when asked: a memory
// file system (tmpfs, or an overlay over one) keeps its pages while the file
// exists, whatever the program asks.
std::optional<fs::path> folderThatLetsPagesGo() {
  std::error_code ignored;
  for (const fs::path& folder :
       {fs::current_path(), fs::path("/var/tmp"), fs::temp_directory_path(ignored)}) {
    FileMapping probe(folder);
    if (!probe.isMapped() || probe.residentPages() != kPages) continue;
    madvise(probe.begin(), kPages * pageSize(), MADV_PAGEOUT);
    if (probe.residentPages() == 0) return folder;
  }
  return std::nullopt;
}

// Keeps the calling thread on the processor it runs on, and lets it go at the
// end. A page just added to the page cache waits in a batch of that processor's
// before the kernel's lists hold it, and the kernel empties only the batch of
// the processor that asks: a page whose batch another processor holds cannot
// leave.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    pinned_ = sched_getaffinity(0, sizeof before_, &before_) == 0 && sched_getcpu() >= 0;
    if (!pinned_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OnOneProcessor() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> folder = folderThatLetsPagesGo();
    if (!folder) GTEST_SKIP() << "no folder here is on a file system that gives pages back";
    file_.emplace(*folder);
    ASSERT_TRUE(file_->isMapped());
    ASSERT_EQ(residentPages(), kPages);
  }

  unsigned touchAll() const { return file_->touchAll(); }
  std::size_t residentPages() const { return file_->residentPages(); }
  bool holdsExpectedBytes() const { return file_->holdsExpectedBytes(); }

  OnOneProcessor onOneProcessor_;
  std::optional<FileMapping> file_;
};

TEST_F(MappedFile, PagesOnlyThisProcessMapsLeaveMemoryAndReadBackTheSame) {
  releaseUnsharedCodePages();
  EXPECT_EQ(residentPages(), 0u) << "the file's pages stayed in memory";
  EXPECT_TRUE(holdsExpectedBytes());
  EXPECT_EQ(residentPages(), kPages);
}

TEST_F(MappedFile, PagesAnotherProcessMapsStay) {
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The inherited mapping holds no page until touched here.
    touchAll();
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  releaseUnsharedCodePages();
  EXPECT_EQ(residentPages(), kPages) << "pages another process uses were taken from it";
  (void)!write(done[1], &byte, 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(holdsExpectedBytes());
}

// The resident memory of this process's mapping that starts at address, in
// KiB, as /proc/self/smaps tells it; -1 when there is none.
long residentKib(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  bool found = false;
  for (std::string line; std::getline(smaps, line);) {
    const auto dash = line.find('-');
    if (dash != std::string::npos && dash < line.find(' ')) {
      found = std::stoull(line.substr(0, dash), nullptr, 16) == start;
    } else if (found && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

// A mapping of a data file, as the font caches, fonts and translations are
// mapped, and whether the process lets go of its pages.
struct DataMappingCase {
  const char* label;
  int flags;      // MAP_SHARED or MAP_PRIVATE
  bool written;   // a private copy of the first page written, then made read-only
  bool writable;  // mapped for writing
  bool alsoCode;  // the same file mapped to be run too, as a library is
  bool released;
};

std::ostream& operator<<(std::ostream& out, const DataMappingCase& c) {
  return out << c.label;
}

const DataMappingCase kDataMappingCases[] = {
    {"Shared", MAP_SHARED, false, false, false, true},
    {"PrivateNeverWritten", MAP_PRIVATE, false, false, false, true},
    {"PrivateWrittenOnce", MAP_PRIVATE, true, false, false, false},
    {"SharedWritable", MAP_SHARED, false, true, false, false},
    {"FileThatHoldsCode", MAP_PRIVATE, false, false, true, false},
};

class DataFilePages : public ::testing::TestWithParam<DataMappingCase> {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("data-file-pages-" + std::to_string(getpid()) + ".bin");
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    bytes_.resize(kPages * pageSize());
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = static_cast<unsigned char>(i * 13 + i / pageSize());
    ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
    const DataMappingCase& c = GetParam();
    const int protection = PROT_READ | (c.written || c.writable ? PROT_WRITE : 0);
    void* map = mmap(nullptr, bytes_.size(), protection, c.flags, fd, 0);
    if (c.alsoCode) code_ = mmap(nullptr, pageSize(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    data_ = static_cast<unsigned char*>(map);
    if (c.alsoCode && code_ == MAP_FAILED)
      GTEST_SKIP() << "the temporary folder's files cannot be mapped to be run";
    if (c.written) {
      data_[0] = static_cast<unsigned char>(bytes_[0] + 1);
      bytes_[0] = data_[0];
      ASSERT_EQ(mprotect(data_, bytes_.size(), PROT_READ), 0);
    }
    for (std::size_t i = 0; i < kPages; ++i)
      (void)*static_cast<const volatile unsigned char*>(data_ + i * pageSize());
    ASSERT_EQ(residentKib(data_), static_cast<long>(kPages * pageSize() / 1024));
  }

  void TearDown() override {
    if (data_ != nullptr) munmap(data_, bytes_.size());
    if (code_ != MAP_FAILED) munmap(code_, pageSize());
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  bool holdsExpectedBytes() const {
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      if (data_[i] != bytes_[i]) return false;
    return true;
  }

  fs::path path_;
  std::vector<unsigned char> bytes_;
  unsigned char* data_ = nullptr;
  void* code_ = MAP_FAILED;
};

TEST_P(DataFilePages, GoWhenTheyAreTheFilesOwnAndReadBackTheSame) {
  releaseDataFilePages();
  const long all = static_cast<long>(kPages * pageSize() / 1024);
  EXPECT_EQ(residentKib(data_), GetParam().released ? 0 : all);
  EXPECT_TRUE(holdsExpectedBytes());
  EXPECT_EQ(residentKib(data_), all);
}

INSTANTIATE_TEST_SUITE_P(EachMapping, DataFilePages, ::testing::ValuesIn(kDataMappingCases),
                         [](const auto& info) { return std::string(info.param.label); });

#else

TEST(CodePages, DoesNothingWhereTheSystemCannot) {
  releaseUnsharedCodePages();
  releaseDataFilePages();
}

#endif

}  // namespace
}  // namespace sonarix
