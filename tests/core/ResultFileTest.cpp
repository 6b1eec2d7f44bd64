#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "search/ResultFile.h"

namespace sonarix {
namespace {

namespace fs = std::filesystem;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
  return count;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ResultFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "sonarix-result-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ResultFile, WritesExactlyTheBytes) {
  std::string page;
  for (int b = 0; b < 256; ++b) page += static_cast<char>(b);
  page += std::string("\0\r\n\n\r", 5);
  const fs::path file = dir_ / ResultFileName;
  WriteResultFile(file, page);
  EXPECT_EQ(ReadAll(file), page);
}

TEST_F(ResultFile, EachWriteReplacesTheWholeFile) {
  const fs::path file = dir_ / ResultFileName;
  WriteResultFile(file, std::string(100'000, 'a'));
  WriteResultFile(file, "short");
  EXPECT_EQ(ReadAll(file), "short");
  WriteResultFile(file, "");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(ResultFile, FailuresCarryTheSystemErrorAndLeaveNothingOpen) {
  const fs::path regular = dir_ / "regular";
  WriteResultFile(regular, "x");
  const fs::path directory = dir_ / "directory";
  fs::create_directory(directory);

  const struct {
    const char* name;
    fs::path path;
    std::size_t size;
    std::errc error;
  } cases[] = {
      {"missing directory", dir_ / "missing" / "temp.html", 10, std::errc::no_such_file_or_directory},
      {"parent is a file", regular / "temp.html", 10, std::errc::not_a_directory},
      {"target is a directory", directory, 10, std::errc::is_a_directory},
      {"disk full on close", "/dev/full", 10, std::errc::no_space_on_device},
      {"disk full on write", "/dev/full", 1 << 20, std::errc::no_space_on_device},
  };
  for (const auto& c : cases) {
    const std::size_t before = OpenDescriptors();
    try {
      WriteResultFile(c.path, std::string(c.size, 'x'));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(c.error)) << c.name << ": " << e.what();
      const std::string text = std::make_error_code(c.error).message();
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }
  EXPECT_EQ(ReadAll(regular), "x");
  EXPECT_TRUE(fs::is_directory(directory));
}

}  // namespace
}  // namespace sonarix
