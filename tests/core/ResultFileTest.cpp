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
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "ResultFile.h"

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

class ResultFile : public testing::Test {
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

TEST_F(ResultFile, WritesExactlyTheBytes) {
  std::string page;
  for (int b = 0; b < 256; ++b) page += static_cast<char>(b);
  page += std::string("\0\r\n\n\r", 5);
  const fs::path file = dir_ / kResultFileName;
  writeResultFile(file, page);
  EXPECT_EQ(readAll(file), page);
}

TEST_F(ResultFile, EachWriteReplacesTheWholeFile) {
  const fs::path file = dir_ / kResultFileName;
  writeResultFile(file, std::string(100'000, 'a'));
  writeResultFile(file, "short");
  EXPECT_EQ(readAll(file), "short");
  writeResultFile(file, "");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(ResultFile, FailuresCarryTheSystemErrorAndLeaveNothingOpen) {
  const fs::path regular = dir_ / "regular";
  writeResultFile(regular, "x");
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
  writeResultFile(held, "held");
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
      {"disk full on close", "/dev/full", 10, std::errc::no_space_on_device},
      {"disk full on write", "/dev/full", 1 << 20, std::errc::no_space_on_device},
  };
#endif
  for (const auto& c : cases) {
    const std::size_t before = openDescriptors();
    try {
      writeResultFile(c.path, std::string(c.size, 'x'));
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
#ifdef _WIN32
  CloseHandle(holder);
  EXPECT_EQ(readAll(held), "held");
#endif
}

}  // namespace
}  // namespace sonarix
