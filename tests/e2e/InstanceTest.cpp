// Each user runs one program: later starts of the real program hand over to the
// one that runs (a plain start, --show, --toggle, --quit) and end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/SonarixTest.h"
#include "e2e/harness/TempDir.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

class Instance : public SonarixTest {
 protected:
  // Starts the program once more with the same settings and runtime
  // directory, with `option` if given, and waits for it to end.
  ExitStatus startOnceMore(const std::string& option, const std::string& logName) {
    std::vector<std::string> argv{(appDir_ / "sonarix").string()};
    if (!option.empty()) argv.push_back(option);
    auto later = desktop_->start(argv, desktop_->programEnvironment(home_), logName);
    const auto status = later->waitForExit(kStart);
    if (!status) throw std::runtime_error(logName + ": the later start still runs");
    return *status;
  }

  std::filesystem::path configFile() const {
    return home_ / ".config" / "Quillon" / "Sonarix.conf";
  }
};

TEST_F(Instance, ASecondStartShowsTheWindowOfTheFirstAndEnds) {
  startProgram();
  trayIcon();
  ASSERT_TRUE(shownWindows().empty()) << describeShown();

  EXPECT_EQ(startOnceMore("", "sonarix-second"), (ExitStatus{0, 0}));
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  EXPECT_EQ(desktop_->x().name(*window), "Sonarix");
  expectAtTheCorner(*window, "main window shown by the second start");
  desktop_->x().screenshot(desktop_->artifactDir() / "handed-over.png");
  // The first program still runs; the second start made no tray icon.
  EXPECT_TRUE(sonarix_->running());

  // Shown once more, the window stays shown.
  EXPECT_EQ(startOnceMore("--show", "sonarix-show"), (ExitStatus{0, 0}));
  EXPECT_EQ(waitForOneShown(), window);
}

TEST_F(Instance, ToggleHidesAndShowsAndQuitEndsTheProgramWithItsSettingsKept) {
  startProgram();
  trayIcon();

  EXPECT_EQ(startOnceMore("--toggle", "toggle-1"), (ExitStatus{0, 0}));
  const auto window = waitForOneShown(kStart);
  ASSERT_TRUE(window) << describeShown();
  expectAtTheCorner(*window, "main window shown by --toggle");
  EXPECT_EQ(startOnceMore("--toggle", "toggle-2"), (ExitStatus{0, 0}));
  EXPECT_TRUE(waitForNoneShown()) << describeShown();
  EXPECT_TRUE(sonarix_->running());

  EXPECT_EQ(startOnceMore("--quit", "quit"), (ExitStatus{0, 0}));
  const auto status = sonarix_->waitForExit(kStart);
  ASSERT_TRUE(status) << "--quit did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // "Выход" has saved the settings.
  EXPECT_TRUE(std::filesystem::exists(configFile()));

  // With nothing running, --quit starts nothing.
  EXPECT_EQ(startOnceMore("--quit", "quit-alone"), (ExitStatus{0, 0}));
  EXPECT_TRUE(waitForNoneShown());
}

TEST_F(Instance, AKilledProgramNeverStopsTheNextStart) {
  startProgram();
  trayIcon();
  ::kill(sonarix_->pid(), SIGKILL);
  ASSERT_TRUE(sonarix_->waitForExit(kShort));

  startAgain();
  trayIcon();
  EXPECT_TRUE(sonarix_->running());
  // The new program answers there.
  EXPECT_EQ(startOnceMore("--show", "sonarix-show"), (ExitStatus{0, 0}));
  EXPECT_TRUE(waitForOneShown(kStart)) << describeShown();
}

// Another user on the same display has a program of its own: its start hands
// nothing over to this user's, and both stay in the tray.
TEST_F(Instance, TwoUsersEachHaveTheirOwnProgram) {
  startProgram();
  trayIcon();

  // The other user gets a copy of the program and of the sanitizers'
  // suppressions where it can read them (the build tree may be in a folder only
  // root reaches).
  TempDir other;
  std::filesystem::permissions(other.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const auto program = other.path() / "sonarix";
  std::filesystem::copy_file(programPath(), program);
  const auto suppressions = other.path() / "lsan.supp";
  std::filesystem::copy_file(SONARIX_E2E_LSAN_SUPPRESSIONS, suppressions);
  std::filesystem::permissions(suppressions, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const auto home = other.path() / "home";
  Environment environment = desktop_->programEnvironment(home);
  environment.set("LSAN_OPTIONS",
                  "suppressions=" + suppressions.string() + ":print_suppressions=0");
  for (const auto& dir : {home, home / "runtime"}) {
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  }
  auto second = desktop_->start(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.string()},
      environment, "sonarix-other-user");
  const auto icon = desktop_->waitForTrayIcon(second->pid(), kStart);
  EXPECT_TRUE(icon) << "the other user's program has no icon of its own";
  EXPECT_TRUE(second->running());
  EXPECT_TRUE(sonarix_->running());
  EXPECT_TRUE(shownWindows().empty())
      << "the other user's start reached this user's program: " << describeShown();
  desktop_->x().screenshot(desktop_->artifactDir() / "two-users.png");
  second->stop();
}

}  // namespace
}  // namespace sonarix::e2e
