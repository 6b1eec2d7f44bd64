#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ResultFile.h"
#include "ResultFileName.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/FileModes.h"
#include "support/FileSizeLimit.h"
#endif

namespace sonarix {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
void ignoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                            std::uintptr_t) {}

// Counts the open C runtime descriptors, as /proc/self/fd lists them elsewhere
// (Wine does not count the process's handles). A descriptor that is not open is
// an invalid parameter to the runtime, which must not end the test.
std::size_t openDescriptors() {
  const _invalid_parameter_handler previous =
      _set_invalid_parameter_handler(ignoreInvalidParameter);
  std::size_t count = 0;
  for (int fd = 0; fd < 2048; ++fd) {
    if (_get_osfhandle(fd) != -1) ++count;
  }
  _set_invalid_parameter_handler(previous);
  return count;
}
#else
std::size_t openDescriptors() {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
    ++count;
  return count;
}
#endif

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class ResultFileTest : public testing::Test {
 protected:
  // The test makes a fresh directory of its own; creating it fails when the name is taken.
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path candidate =
          fs::path(testing::TempDir()) / ("sonarix-result-" + std::to_string(random()));
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ResultFileTest, WritesExactlyTheBytes) {
  std::string page;
  for (int b = 0; b < 256; ++b) page += static_cast<char>(b);
  page += std::string("\0\r\n\n\r", 5);
  const fs::path file = dir_ / kResultFileName;
  ResultFile(file).write(page);
  EXPECT_EQ(readAll(file), page);
}

TEST_F(ResultFileTest, EachWriteReplacesTheWholeFile) {
  const fs::path file = dir_ / kResultFileName;
  ResultFile result(file);
  result.write(std::string(100'000, 'a'));
  result.write("short");
  EXPECT_EQ(readAll(file), "short");
  result.write("");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(ResultFileTest, FailuresCarryTheSystemErrorAndLeaveNothingOpen) {
  const fs::path regular = dir_ / "regular";
  ResultFile(regular).write("x");
  const fs::path directory = dir_ / "directory";
  fs::create_directory(directory);

  struct Case {
    const char* name;
    fs::path path;
    std::size_t size;
    std::errc error;
  };
#ifdef _WIN32
  // Windows reports a file for a parent as a missing path and a directory as
  // access denied; it has no device that is always full. A file another
  // program holds open without sharing cannot be emptied.
  const fs::path held = dir_ / "held";
  ResultFile(held).write("held");
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::vector<Case> cases = {
      {"missing directory", dir_ / "missing" / "temp.html", 10,
       std::errc::no_such_file_or_directory},
      {"parent is a file", regular / "temp.html", 10, std::errc::no_such_file_or_directory},
      {"target is a directory", directory, 10, std::errc::permission_denied},
      {"file held by another program", held, 10, std::errc::permission_denied},
  };
#else
  const std::vector<Case> cases = {
      {"missing directory", dir_ / "missing" / "temp.html", 10,
       std::errc::no_such_file_or_directory},
      {"parent is a file", regular / "temp.html", 10, std::errc::not_a_directory},
      {"target is a directory", directory, 10, std::errc::is_a_directory},
      // The file is never written through: a device in its place stays as it is.
      {"target is a device", "/dev/full", 10, std::errc::file_exists},
      // A file size limit fails the writes as a full disk does, for root as for anyone.
      {"no room on close", dir_ / "limited", 10, std::errc::file_too_large},
      {"no room on write", dir_ / "limited", 1 << 20, std::errc::file_too_large},
  };
#endif
  for (const auto& c : cases) {
    const std::size_t before = openDescriptors();
#ifndef _WIN32
    test::FileSizeLimit limit(8);
    ASSERT_TRUE(limit.isSet());
#endif
    try {
      ResultFile(c.path).write(std::string(c.size, 'x'));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(c.error)) << c.name << ": " << e.what();
      const std::string text = std::make_error_code(c.error).message();
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(openDescriptors(), before) << c.name;
  }
  EXPECT_EQ(readAll(regular), "x");
  EXPECT_TRUE(fs::is_directory(directory));
  std::set<std::string> names{"directory", "regular"};
#ifdef _WIN32
  CloseHandle(holder);
  EXPECT_EQ(readAll(held), "held");
  names.insert("held");
#endif
  EXPECT_EQ(namesIn(dir_), names) << "nothing is left beside a file that could not be written";
}

#ifndef _WIN32
// Whatever stands in the file's place (a link to a file of the user's, to a
// missing file, to a folder), the page replaces it and nothing is written
// through it; a failed write leaves the previous page whole.
TEST_F(ResultFileTest, APageReplacesWhatStandsInItsPlaceAndNeverWritesThroughALink) {
  const fs::path file = dir_ / kResultFileName;
  const fs::path victim = dir_ / "bashrc";
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"a link to a file", victim},
      {"a link to nothing", dir_ / "missing"},
      {"a link to a folder", folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim) << "alias ls='ls -l'\n";
    fs::remove(file);
    fs::create_symlink(c.target, file);
    ResultFile result(file);
    result.write("<p>page</p>");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readAll(file), "<p>page</p>");
    EXPECT_EQ(readAll(victim), "alias ls='ls -l'\n");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_TRUE(fs::is_empty(folder));
  }

  test::FileSizeLimit limit(8);
  ASSERT_TRUE(limit.isSet());
  EXPECT_THROW(ResultFile(file).write(std::string(1 << 20, 'x')), std::system_error);
  limit.lift();
  EXPECT_EQ(readAll(file), "<p>page</p>") << "the previous page stays whole";
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"bashrc", "folder", "temp.html"}));
}

// A page is the user's alone whatever the umask; one the user gave a mode keeps it.
TEST_F(ResultFileTest, APageIsTheUsersAloneUnlessTheUserGaveItAMode) {
  const test::Umask umask(022);
  const fs::path file = dir_ / kResultFileName;
  const struct {
    const char* name;
    ::mode_t before;  // 0: no file there
    ::mode_t after;
  } cases[] = {
      {"a new page", 0, 0600},
      {"a page left 0600", 0600, 0600},
      {"a page the user made 0644", 0644, 0644},
      {"a page the user made 0640", 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.before != 0) {
      std::ofstream(file) << "previous";
      ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    }
    ResultFile(file).write("page");
    EXPECT_EQ(test::modeOf(file), c.after);
    EXPECT_EQ(readAll(file), "page");
  }
}
#endif

// The deletion at the end takes the page the program left, or the previous
// run's page, and nothing that took its place meanwhile.
TEST_F(ResultFileTest, RemoveTakesOnlyThePageTheProgramLeft) {
  const fs::path file = dir_ / kResultFileName;
  const fs::path victim = dir_ / "victim";
  const struct {
    const char* name;
    bool written;
    std::function<void()> meanwhile;
    bool removed;
  } cases[] = {
      {"the page written", true, [] {}, true},
      {"a previous run's page", false, [&] { std::ofstream(file) << "previous"; }, true},
      {"another file put in its place", true,
       [&] {
         std::ofstream(dir_ / "other") << "someone else's";
         fs::rename(dir_ / "other", file);
       },
       false},
      {"a link put in its place", true,
       [&] {
         fs::remove(file);
         fs::create_symlink(victim, file);
       },
       false},
      {"a folder in its place", false, [&] { fs::create_directory(file); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    std::ofstream(victim) << "victim";
    ResultFile result(file);
    if (c.written) result.write("page");
#ifdef _WIN32
    // Windows keeps no identity of the file: one put in its place is taken as the page.
    if (std::string(c.name) == "another file put in its place") continue;
#endif
    c.meanwhile();
    result.remove();
    EXPECT_EQ(!fs::exists(fs::symlink_status(file)), c.removed);
    EXPECT_EQ(readAll(victim), "victim");
  }
}

}  // namespace
}  // namespace sonarix
