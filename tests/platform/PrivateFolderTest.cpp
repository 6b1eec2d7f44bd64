/*
 * Runs makePrivateFolder() on real folders inside a fresh temporary one and reads the outcome back
 * from the file system: the modes of the folders made, the modes of those there before, and errno
 * when a file blocks the path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrivateFolder.h"
#include "support/FileModes.h"

namespace sonarix {
namespace {

namespace fs = std::filesystem;

using test::modeOf;

class PrivateFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "sonarix-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  // Under 022 a plain mkdir with 0777 gives 0755, so a mode of 0700 cannot come from the umask.
  test::Umask umask_{022};
};

// Every folder made is the user's alone, whatever the umask; those there keep their modes.
TEST_F(PrivateFolderTest, MakesEachMissingFolderTheUsersAlone) {
  fs::create_directory(dir_ / "home");
  fs::permissions(dir_ / "home", fs::perms(0755));
  fs::create_directory(dir_ / "home" / "shared");
  // Set outright, since the umask takes the group's write bit from a new folder.
  fs::permissions(dir_ / "home" / "shared", fs::perms(0775));
  const struct {
    const char* name;
    fs::path folder;
    fs::path firstMade;
  } cases[] = {
      {"three levels", dir_ / "home" / ".cache" / "Quillon" / "Sonarix", dir_ / "home" / ".cache"},
      {"below a folder the user shares", dir_ / "home" / "shared" / "Sonarix",
       dir_ / "home" / "shared" / "Sonarix"},
      {"with a trailing slash", dir_ / "home" / ".config" / "Quillon" / "",
       dir_ / "home" / ".config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makePrivateFolder(c.folder));
    EXPECT_TRUE(fs::is_directory(c.folder));
    fs::path made = c.folder.lexically_normal();
    // A trailing slash leaves an empty last name; this turns .config/Quillon/ into
    // .config/Quillon.
    if (!made.has_filename()) made = made.parent_path();
    // Climbs from the deepest folder through firstMade: Sonarix, Quillon and .cache in the first
    // case, stopping at home.
    for (; made != c.firstMade.parent_path(); made = made.parent_path())
      EXPECT_EQ(modeOf(made), 0700u) << made;
  }
  EXPECT_EQ(modeOf(dir_ / "home"), 0755u);
  EXPECT_EQ(modeOf(dir_ / "home" / "shared"), 0775u);
  EXPECT_TRUE(makePrivateFolder(dir_ / "home")) << "a folder that is there is there";
}

TEST_F(PrivateFolderTest, AFileInTheWayIsToldByErrno) {
  std::ofstream(dir_ / "file") << "x";
  errno = 0;
  EXPECT_FALSE(makePrivateFolder(dir_ / "file" / "Sonarix"));
  EXPECT_EQ(errno, ENOTDIR);
  // Otherwise the ENOTDIR of the call before could satisfy the next check.
  errno = 0;
  EXPECT_FALSE(makePrivateFolder(dir_ / "file"));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
}  // namespace sonarix
