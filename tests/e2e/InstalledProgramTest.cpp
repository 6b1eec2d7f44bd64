// The installed packages from end to end, as scripts/check-packages runs them:
// as an ordinary user, the program in its installed place (a folder the user
// cannot write in) searches the installed service, keeps its result page in
// the user's cache folder and shows it. Not a CTest test: it needs the
// packages installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/harness/SearchService.h"
#include "e2e/SearchSession.h"
#include "Windows1251.h"

namespace sonarix::e2e {
namespace {

class InstalledProgram : public SearchSessionTest {
 protected:
  // The program runs where it is installed: that folder is its appDir.
  void SetUp() override {
    const std::filesystem::path program = ProgramPath();
    ASSERT_EQ(program.filename(), "sonarix");
    appDir_ = program.parent_path();
    ASSERT_NE(access(appDir_.c_str(), W_OK), 0)
        << "this user may write in " << appDir_ << ": run the test as an ordinary user";
    StartDesktop();
    home_ = desktop_->ArtifactDir() / "home";
    std::filesystem::create_directories(home_);
    service_ = std::make_unique<SearchService>(ServerPath(), SONARIX_E2E_SERVICE_PORT,
                                               desktop_->ArtifactDir() / "sonarix-server.log");
  }

  // QStandardPaths::CacheLocation for organisation "Quillon", application "Sonarix".
  std::filesystem::path CachedResultFile() const { return home_ / ".cache" / "Quillon" / "Sonarix" / "temp.html"; }

  std::unique_ptr<SearchService> service_;
};

TEST_F(InstalledProgram, SearchesTheInstalledServiceAndKeepsItsPageInTheUsersCache) {
  const WindowId icon = Launch("sonarix", LeakCheck::None);
  auto& x = desktop_->X();
  ShowMainWindow(icon);
  ClickOn(QueryBox);
  x.Type("Калинка");
  x.Key("Return");

  std::optional<WindowId> results;
  ASSERT_TRUE(WaitUntil([&] { return (results = ShownResultsWindow()).has_value(); }, kStart))
      << DescribeShown();
  ASSERT_TRUE(service_->WaitForLoggedTargets(1, kShort));
  EXPECT_EQ(decodeWindows1251(service_->LoggedTargets().front()),
            "/search.php?searchtype=songname&searchwhat=mp3&words=Калинка");

  ASSERT_TRUE(std::filesystem::exists(CachedResultFile())) << "no " << CachedResultFile();
  EXPECT_NE(ReadBytes(CachedResultFile()).find(encodeWindows1251("\">Калинка</a>")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(ResultFile())) << ResultFile();
  // The browser engine's helper process, run as this user, draws the page.
  EXPECT_TRUE(WaitUntil([&] { return PageDrawn(x.Capture(*results)); }, kStart, milliseconds(200)));
  x.Screenshot(desktop_->ArtifactDir() / "results.png", *results);

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(CachedResultFile()));
}

}  // namespace
}  // namespace sonarix::e2e
