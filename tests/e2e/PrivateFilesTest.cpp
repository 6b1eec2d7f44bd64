// These tests check that what the program keeps stays the user's: the result
// page replaces a link in its place rather than writing through it, the exit
// deletes only the page the program left, and the folders and files it makes
// are the user's alone whatever the umask.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "e2e/SearchSession.h"
#include "support/FileModes.h"
#include "support/LoopbackServer.h"

namespace sonarix::e2e {
namespace {

using test::LoopbackServer;
using test::ScriptedAnswer;

const std::string kPage = "<html><body><h1>Калинка</h1></body></html>";
const std::string kBashrc = "alias ls='ls -l'\n";

using test::modeOf;

class PrivateFiles : public PrivateSearchSessionTest {
 protected:
  void SetUp() override {
    if (!privateNetwork_) GTEST_SKIP() << "no network of the test's own for the service's address";
    prepareDesktop();
    service_ = std::make_unique<LoopbackServer>(searchServerPort());
    service_->setDefaultAnswer(ScriptedAnswer::ok(kPage));
  }

  std::filesystem::path bashrc() const { return home_ / ".bashrc"; }

  std::unique_ptr<LoopbackServer> service_;
};

// Where the program's folder can be written by someone else, a link named
// temp.html to the user's ~/.bashrc is replaced by the page, and ~/.bashrc
// stays as it was; a link put there after the search stays at the exit, its
// target too.
TEST_F(PrivateFiles, ALinkInPlaceOfTheResultFileIsReplacedNotWrittenThrough) {
  std::ofstream(bashrc()) << kBashrc;
  std::filesystem::create_symlink(bashrc(), resultFile());
  const WindowId icon = launch("sonarix", LeakCheck::None);
  searchAndWaitForResults(icon);
  EXPECT_EQ(readBytes(bashrc()), kBashrc);
  EXPECT_FALSE(std::filesystem::is_symlink(resultFile()));
  EXPECT_EQ(readBytes(resultFile()), kPage);

  // Someone puts the link back while the results are shown.
  std::filesystem::remove(resultFile());
  std::filesystem::create_symlink(bashrc(), resultFile());
  exitFromTheMenu(icon);
  EXPECT_TRUE(std::filesystem::is_symlink(resultFile())) << "not the program's to delete";
  EXPECT_EQ(readBytes(bashrc()), kBashrc);
}

// With the umask most systems give (022) and the program's own folder not
// writable, the folders it makes for its settings and its cache are 0700 and
// its settings file and result page 0600; a home of 0755 shows them to no one.
TEST_F(PrivateFiles, TheFoldersAndFilesTheProgramMakesAreTheUsersAlone) {
  if (!privateMounts_) GTEST_SKIP() << "no mount namespace of the test's own";
  // The program's folder is read-only even for root: the page goes to the cache.
  ASSERT_EQ(::mount(appDir_.c_str(), appDir_.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, appDir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  std::optional<test::Umask> umask(std::in_place, 022);
  std::filesystem::permissions(home_, std::filesystem::perms(0755));
  const WindowId icon = launch("sonarix", LeakCheck::None);
  searchAndWaitForResults(icon);
  const auto cache = home_ / ".cache" / "Quillon" / "Sonarix";
  const auto page = cache / "temp.html";
  EXPECT_EQ(readBytes(page), kPage);
  EXPECT_EQ(modeOf(page), 0600u);
  exitFromTheMenu(icon);
  umask.reset();
  ::umount2(appDir_.c_str(), MNT_DETACH);

  for (const auto& folder : {home_ / ".config", home_ / ".config" / "Quillon", home_ / ".cache",
                             home_ / ".cache" / "Quillon", cache})
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  EXPECT_EQ(modeOf(configFile()), 0600u);
  EXPECT_NE(readBytes(configFile()).find("History="), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(page)) << "the exit deletes the page it wrote";
}

}  // namespace
}  // namespace sonarix::e2e
