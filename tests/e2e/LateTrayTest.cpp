// A notification area that comes after the program: an XEmbed tray (trayer)
// started later, then restarted; and a desktop with none at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "e2e/SonarixTest.h"
#include "e2e/harness/Wait.h"

namespace sonarix::e2e {
namespace {

class LateTray : public SonarixTest {
 protected:
  void StartWithoutTray() {
    VirtualDesktop::Options options;
    options.trayHost = false;
    StartProgram(options);
  }

  // Starts trayer as the desktop would, and returns its panel window.
  WindowId StartTrayer(const std::string& logName) {
    trayer_ = desktop_->Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                               "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true",
                               "--transparent", "false", "--tint", "0xc0c0c0"},
                              desktop_->ProgramEnvironment(desktop_->ArtifactDir() / "trayer-home"), logName);
    const auto panel = desktop_->X().WaitForWindow({"--onlyvisible", "--classname", "^panel$"}, kStart);
    if (!panel) throw std::runtime_error("trayer did not come up");
    return *panel;
  }

  std::optional<WindowId> WaitForIconIn(WindowId panel) {
    auto& x = desktop_->X();
    std::optional<WindowId> icon;
    WaitUntil(
        [&] {
          for (const WindowId window : x.WindowsOf(sonarix_->Pid(), true)) {
            const auto ancestors = x.Ancestors(window);
            if (std::find(ancestors.begin(), ancestors.end(), panel) != ancestors.end()) icon = window;
          }
          return icon.has_value();
        },
        kStart);
    return icon;
  }

  // The program's shown windows outside the tray panel.
  std::vector<WindowId> ShownOutside(WindowId panel) {
    auto& x = desktop_->X();
    auto windows = x.ViewableWindowsOutside(sonarix_->Pid(), panel);
    std::erase_if(windows, [&](WindowId w) {
      const auto info = x.Info(w);
      return !info || info->overrideRedirect;
    });
    return windows;
  }

  std::unique_ptr<ChildProcess> trayer_;
};

TEST_F(LateTray, AnXEmbedTrayStartedLaterIsAdoptedAndSoIsItsRestart) {
  StartWithoutTray();
  auto& x = desktop_->X();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << "no window without a tray: " << DescribeShown();

  WindowId panel = StartTrayer("trayer");
  auto icon = WaitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the tray that came later";
  x.Screenshot(desktop_->ArtifactDir() / "adopted.png");
  EXPECT_EQ(ShownOutside(panel).size(), 1u) << "the window shown at start stays";

  // As with a tray from the start: closing hides, a click on the icon shows.
  x.CloseWithAltF4(*window);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->Running());
  x.Click(*icon, 5, 5, 1);
  ASSERT_TRUE(WaitUntil([&] { return ShownOutside(panel).size() == 1; }, kShort));
  ExpectAtTheCorner(*window, "main window shown from the adopted tray");

  // The tray restarts: the icon docks there again and its click still works.
  trayer_->Stop();
  panel = StartTrayer("trayer-again");
  icon = WaitForIconIn(panel);
  ASSERT_TRUE(icon) << "no icon docked into the restarted tray";
  PauseForNextClick();
  x.Click(*icon, 5, 5, 1);
  EXPECT_TRUE(WaitUntil([&] { return ShownOutside(panel).empty(); }, kShort));
  EXPECT_TRUE(sonarix_->Running());
  x.Screenshot(desktop_->ArtifactDir() / "restarted.png");
}

// With no notification area at all the window is the program: closing it
// is "Выход", and the program never runs on without a window.
TEST_F(LateTray, WithNoTrayClosingTheWindowEndsTheProgram) {
  StartWithoutTray();
  const auto window = WaitForOneShown(kStart);
  ASSERT_TRUE(window) << DescribeShown();
  ExpectAtTheCorner(*window, "main window without a tray");
  desktop_->X().CloseWithAltF4(*window);
  const auto status = sonarix_->WaitForExit(kStart);
  ASSERT_TRUE(status) << "the program runs on with no window";
  EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

}  // namespace
}  // namespace sonarix::e2e
