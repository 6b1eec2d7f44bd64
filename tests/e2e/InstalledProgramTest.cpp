// This test runs the installed packages from end to end, as
// scripts/check-packages runs them: as an ordinary user, the program in its
// installed place (a folder the user cannot write in) searches the installed
// service, keeps its result page in the user's cache folder and shows it. It is
// not a CTest test, since it needs the packages installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Windows1251.h"
#include "e2e/SearchSession.h"
#include "e2e/harness/SearchService.h"

namespace sonarix::e2e {
namespace {

class InstalledProgram : public SearchSessionTest {
 protected:
  // The program runs where it is installed: that folder is its appDir.
  void SetUp() override {
    const std::filesystem::path program = programPath();
    ASSERT_EQ(program.filename(), "sonarix");
    appDir_ = program.parent_path();
    ASSERT_NE(access(appDir_.c_str(), W_OK), 0)
        << "this user may write in " << appDir_ << ": run the test as an ordinary user";
    startDesktop();
    home_ = desktop_->artifactDir() / "home";
    std::filesystem::create_directories(home_);
    service_ = std::make_unique<SearchService>(serverPath(), SONARIX_E2E_SERVICE_PORT,
                                               desktop_->artifactDir() / "sonarix-server.log");
  }

  // The file is in QStandardPaths::CacheLocation for organisation "Quillon", application "Sonarix".
  std::filesystem::path cachedResultFile() const {
    return home_ / ".cache" / "Quillon" / "Sonarix" / "temp.html";
  }

  std::unique_ptr<SearchService> service_;
};

TEST_F(InstalledProgram, SearchesTheInstalledServiceAndKeepsItsPageInTheUsersCache) {
  const WindowId icon = launch("sonarix", LeakCheck::None);
  auto& x = desktop_->x();
  showMainWindow(icon);
  clickOn(kQueryBox);
  x.type("Калинка");
  x.key("Return");

  std::optional<WindowId> results;
  ASSERT_TRUE(waitUntil([&] { return (results = shownResultsWindow()).has_value(); }, kStart))
      << describeShown();
  ASSERT_TRUE(service_->waitForLoggedTargets(1, kShort));
  EXPECT_EQ(decodeWindows1251(service_->loggedTargets().front()),
            "/search.php?searchtype=songname&searchwhat=mp3&words=Калинка");

  ASSERT_TRUE(std::filesystem::exists(cachedResultFile())) << "no " << cachedResultFile();
  EXPECT_NE(readBytes(cachedResultFile()).find(encodeWindows1251("\">Калинка</a>")),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(resultFile())) << resultFile();
  // The browser engine's helper process, run as this user, draws the page.
  EXPECT_TRUE(waitUntil([&] { return pageDrawn(x.capture(*results)); }, kStart, milliseconds(200)));
  x.screenshot(desktop_->artifactDir() / "results.png", *results);

  chooseFromMenu(icon, 4);
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(cachedResultFile()));
}

}  // namespace
}  // namespace sonarix::e2e
