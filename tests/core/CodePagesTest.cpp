/*
 * Checks on Linux which pages releaseUnsharedCodePages drops, by mapping a file and counting its
 * resident pages around the call. When only this process maps the file, all its pages must go and
 * come back unchanged on reading. When a forked child has touched them too, they must stay. On
 * other systems the test only makes the call.
 */
#include <gtest/gtest.h>

#include "CodePages.h"

#if defined(__linux__)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>
#endif

namespace sonarix {
namespace {

#if defined(__linux__)

namespace fs = std::filesystem;

// A read-only mapping of a file of known bytes, written out and on the disk
// (clean pages, as a library's are), every page touched.
class MappedFile : public ::testing::Test {
 protected:
  static constexpr std::size_t kPages = 64;

  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The process id keeps test processes running at the same time from sharing a file.
    path_ = fs::current_path() / ("code-pages-" + std::to_string(getpid()) + ".bin");
    struct statfs where {};
    ASSERT_EQ(statfs(fs::current_path().c_str(), &where), 0);
    // A memory file system keeps its pages until the file goes.
    if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the build folder is on tmpfs";
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> bytes(kPages * page_);
    // The i / page_ term makes neighbouring pages differ: with 4096-byte pages, page 0 starts with
    // 0 and page 1 with 1. Without it they would be alike, and a mixed-up page would go unnoticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / page_);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(fsync(fd), 0);
    void* map = mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    data_ = static_cast<const unsigned char*>(map);
    expected_ = std::move(bytes);
    touchAll();
    ASSERT_EQ(residentPages(), kPages);
  }

  // Also runs when SetUp skipped or failed, so there may be no mapping and no file; the error code
  // keeps a failed removal from throwing.
  void TearDown() override {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), kPages * page_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  unsigned touchAll() const {
    unsigned sum = 0;
    // The volatile read keeps the compiler from dropping the loads that fault the pages in.
    for (std::size_t i = 0; i < kPages; ++i) sum += *static_cast<const volatile unsigned char*>(data_ + i * page_);
    return sum;
  }

  std::size_t residentPages() const {
    std::vector<unsigned char> resident(kPages);
    // A failed query counts as 0 pages, which SetUp's check for kPages would show.
    if (mincore(const_cast<unsigned char*>(data_), kPages * page_, resident.data()) != 0) return 0;
    std::size_t count = 0;
    for (const unsigned char page : resident) count += page & 1;
    return count;
  }

  bool holdsExpectedBytes() const {
    for (std::size_t i = 0; i < expected_.size(); ++i)
      if (data_[i] != expected_[i]) return false;
    return true;
  }

  std::size_t page_ = 0;
  fs::path path_;
  const unsigned char* data_ = nullptr;
  std::vector<unsigned char> expected_;
};

TEST_F(MappedFile, PagesOnlyThisProcessMapsLeaveMemoryAndReadBackTheSame) {
  releaseUnsharedCodePages();
  // Counted before the bytes are compared, because the comparison faults every page back in, as
  // the last check confirms.
  EXPECT_EQ(residentPages(), 0u) << "the file's pages stayed in memory";
  EXPECT_TRUE(holdsExpectedBytes());
  EXPECT_EQ(residentPages(), kPages);
}

TEST_F(MappedFile, PagesAnotherProcessMapsStay) {
  // Through ready the child tells that it has touched the pages; done keeps it alive, with its
  // mapping, until the parent has counted.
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
    // Leaves without running the fixture's TearDown, which would remove the file the parent still
    // uses.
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

#else

TEST(CodePages, DoesNothingWhereTheSystemCannot) { releaseUnsharedCodePages(); }

#endif

}  // namespace
}  // namespace sonarix
