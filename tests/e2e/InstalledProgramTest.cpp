// The installed packages from end to end, as scripts/check-packages runs them:
// as an ordinary user, the program in its installed place (a folder the user
// cannot write in) searches the installed service and keeps its result page in
// the user's cache folder. Not a CTest test: it needs the packages installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/SonarixTest.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

// The installed service; SONARIX_E2E_SERVICE in the environment names another.
std::string ServicePath() {
  const char* path = std::getenv("SONARIX_E2E_SERVICE");
  return path != nullptr && *path != '\0' ? path : SONARIX_E2E_SERVICE;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InstalledProgram : public SonarixTest {
 protected:
  // Starts the program where it is installed, not in a folder of the test's.
  void StartInPlace(const Environment& environment) {
    sonarix_ = desktop_->Start({ProgramPath()}, environment, "sonarix");
  }

  // The service at its default address, the program's; true once it listens.
  bool StartService(const Environment& environment) {
    service_ = desktop_->Start({ServicePath()}, environment, "sonarix-server");
    const auto log = desktop_->ArtifactDir() / "sonarix-server.log";
    return WaitUntil(
        [&] { return ReadFile(log).find("listening on") != std::string::npos || !service_->Running(); }, kShort) &&
           service_->Running();
  }

  std::unique_ptr<ChildProcess> service_;
};

TEST_F(InstalledProgram, SearchesTheInstalledServiceAndKeepsItsPageInTheUsersCache) {
  const std::filesystem::path programDir = std::filesystem::path(ProgramPath()).parent_path();
  ASSERT_NE(access(programDir.c_str(), W_OK), 0)
      << "this user may write in " << programDir << ": run the test as an ordinary user";

  auto& desktop = StartDesktop();
  home_ = desktop.ArtifactDir() / "home";
  const Environment environment = desktop.ProgramEnvironment(home_);
  // QStandardPaths::CacheLocation for organisation "Quillon", application "Sonarix".
  const auto cacheDir = std::filesystem::path(environment.Get("XDG_CACHE_HOME")) / "Quillon" / "Sonarix";
  ASSERT_TRUE(StartService(environment)) << ReadFile(desktop.ArtifactDir() / "sonarix-server.log");

  StartInPlace(environment);
  const WindowId icon = TrayIcon();
  auto& x = desktop.X();
  x.Click(icon, 5, 5, 1);
  const auto mainWindow = WaitForOneShown();
  ASSERT_TRUE(mainWindow) << DescribeShown();
  x.Type("Калинка");
  x.Key("Return");

  // The service's page for the song, saved in the cache folder and shown.
  const auto resultFile = cacheDir / "temp.html";
  const std::string title = "\xCA\xE0\xEB\xE8\xED\xEA\xE0";  // "Калинка" in Windows-1251
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const WindowId w : ShownWindows())
          if (w != *mainWindow) return true;
        return false;
      },
      kStart))
      << DescribeShown();
  ASSERT_TRUE(std::filesystem::exists(resultFile)) << "no " << resultFile;
  EXPECT_NE(ReadFile(resultFile).find(title), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(programDir / "temp.html"));
  EXPECT_TRUE(WaitUntil([&] { return !x.Info(*mainWindow)->viewable; }, kShort)) << "the main window stayed";
  // Give the browser a moment to draw the page before the picture.
  std::this_thread::sleep_for(milliseconds(1500));
  x.Screenshot(desktop.ArtifactDir() / "results.png");

  ChooseFromMenu(icon, 4);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "still running after \"Выход\"";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  EXPECT_FALSE(std::filesystem::exists(resultFile));
  EXPECT_EQ(service_->Stop(), (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
