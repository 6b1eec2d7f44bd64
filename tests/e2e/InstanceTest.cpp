// One program per user: later starts of the real program hand over to the one
// that runs (a plain start, --show, --toggle, --quit) and end.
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
  ExitStatus StartOnceMore(const std::string& option, const std::string& logName) {
    std::vector<std::string> argv{(appDir_ / "sonarix").string()};
    if (!option.empty()) argv.push_back(option);
    auto later = desktop_->Start(argv, desktop_->ProgramEnvironment(home_), logName);
    const auto status = later->WaitForExit(kStart);
    if (!status) throw std::runtime_error(logName + ": the later start still runs");
    return *status;
  }

  std::filesystem::path ConfigFile() const { return home_ / ".config" / "Quillon" / "Sonarix.conf"; }
};

TEST_F(Instance, ASecondStartShowsTheWindowOfTheFirstAndEnds) {
  StartProgram();
  TrayIcon();
  ASSERT_TRUE(ShownWindows().empty()) << DescribeShown();

  EXPECT_EQ(StartOnceMore("", "sonarix-second"), (ExitStatus{0, 0}));
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  EXPECT_EQ(desktop_->X().Name(*window), "Sonarix");
  ExpectAtTheCorner(*window, "main window shown by the second start");
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "handed-over.png");
  // One tray icon: the second start made none.
  EXPECT_TRUE(sonarix_->Running());

  // Shown once more, it stays shown.
  EXPECT_EQ(StartOnceMore("--show", "sonarix-show"), (ExitStatus{0, 0}));
  EXPECT_EQ(WaitForOneShown(), window);
}

TEST_F(Instance, ToggleHidesAndShowsAndQuitEndsTheProgramWithItsSettingsKept) {
  StartProgram();
  TrayIcon();

  EXPECT_EQ(StartOnceMore("--toggle", "toggle-1"), (ExitStatus{0, 0}));
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window shown by --toggle");
  EXPECT_EQ(StartOnceMore("--toggle", "toggle-2"), (ExitStatus{0, 0}));
  EXPECT_TRUE(WaitForNoneShown()) << DescribeShown();
  EXPECT_TRUE(sonarix_->Running());

  EXPECT_EQ(StartOnceMore("--quit", "quit"), (ExitStatus{0, 0}));
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "--quit did not end the program";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
  // "Выход" saved the settings.
  EXPECT_TRUE(std::filesystem::exists(ConfigFile()));

  // With nothing running, --quit starts nothing.
  EXPECT_EQ(StartOnceMore("--quit", "quit-alone"), (ExitStatus{0, 0}));
  EXPECT_TRUE(WaitForNoneShown());
}

TEST_F(Instance, AKilledProgramNeverStopsTheNextStart) {
  StartProgram();
  TrayIcon();
  ::kill(sonarix_->Pid(), SIGKILL);
  ASSERT_TRUE(sonarix_->WaitForExit(kShort));

  StartAgain();
  TrayIcon();
  EXPECT_TRUE(sonarix_->Running());
  // And the new one answers there.
  EXPECT_EQ(StartOnceMore("--show", "sonarix-show"), (ExitStatus{0, 0}));
  EXPECT_TRUE(WaitForOneShown(kStart)) << DescribeShown();
}

// Another user on the same display has a program of its own: its start hands
// nothing over to this user's, and both stay in the tray.
TEST_F(Instance, TwoUsersEachHaveTheirOwnProgram) {
  StartProgram();
  TrayIcon();

  // The other user's copy of the program and of the sanitizers' suppressions,
  // where it can read them (the build tree may be in a folder only root reaches).
  TempDir other;
  std::filesystem::permissions(other.Path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const auto program = other.Path() / "sonarix";
  std::filesystem::copy_file(ProgramPath(), program);
  const auto suppressions = other.Path() / "lsan.supp";
  std::filesystem::copy_file(SONARIX_E2E_LSAN_SUPPRESSIONS, suppressions);
  std::filesystem::permissions(suppressions, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  const auto home = other.Path() / "home";
  Environment environment = desktop_->ProgramEnvironment(home);
  environment.Set("LSAN_OPTIONS", "suppressions=" + suppressions.string() + ":print_suppressions=0");
  for (const auto& dir : {home, home / "runtime"}) {
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  }
  auto second = desktop_->Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.string()},
                                environment, "sonarix-other-user");
  const auto icon = desktop_->WaitForTrayIcon(second->Pid(), kStart);
  EXPECT_TRUE(icon) << "the other user's program has no icon of its own";
  EXPECT_TRUE(second->Running());
  EXPECT_TRUE(sonarix_->Running());
  EXPECT_TRUE(ShownWindows().empty()) << "the other user's start reached this user's program: " << DescribeShown();
  desktop_->X().Screenshot(desktop_->ArtifactDir() / "two-users.png");
  second->Stop();
}

}  // namespace
}  // namespace sonarix::e2e
